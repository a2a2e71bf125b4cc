// The mail sender on arbitrary replies of an SMTP server: a loopback peer sends the bytes
// (greeting, replies, anything) and reads what comes until the sender hangs up. The send
// must never crash nor hang, and ends in one of its own texts.
// fuzz-max-len: 65536
// fuzz-link: extension_native

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "extension/native/MailMessage.h"

namespace {

int listening(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static int port = 0;
    static const int server = listening(port);
    std::thread peer([&] {
        const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        char sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {}
        ::close(fd);
    });
    extension::native::MailServer mail;
    mail.host = "127.0.0.1";
    mail.port = port;
    mail.tls = false;
    mail.sender = "me@example.org";
    extension::native::MailMessage message;
    message.from = "me@example.org";
    message.to = {"you@example.org", "them@example.org"};
    message.subject = "Picture";
    message.body = "A line.\r\n.\r\nAnother.";
    const std::string error = extension::native::sendBySmtp(mail, "", message);
    peer.join();
    if (!error.empty() && error.find("mail") == std::string::npos) std::abort();
    return 0;
}
