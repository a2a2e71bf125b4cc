// The HTTP response reader on arbitrary bytes from the peer: the head, the body by its
// framing, and the header values that authentication and cookies take apart. It must
// never crash, read out of bounds or hold more than its limits allow.
// fuzz-max-len: 65536
// fuzz-link: engine_net

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/net/VelHttpAuth.h"
#include "engine/net/VelHttpCookies.h"
#include "engine/net/VelHttpMessage.h"
#include "engine/net/vSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Everything must fit the socket pair's buffer, as the peer writes it all up front.
    if (size > 65536) return 0;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    size_t nDone = 0;
    while (nDone < size) {
        ssize_t n = ::write(sv[1], data + nDone, size - nDone);
        if (n <= 0) break;
        nDone += static_cast<size_t>(n);
    }
    ::close(sv[1]);

    ts::vSocket sock;
    sock.AttachConnected(sv[0], "fuzz");
    sock.m_nSocketTimeout = 1;
    int64_t nLen = 0;
    ts::VelHttpHeaderMap headers;
    int nStatus = 0;
    ts::CVelStringA reason;
    bool bMustClose = false;
    ts::VelTErr eErr;
    ts::CVelString sErr;
    if (ts::vHttpRecvResponse(sock, &nLen, headers, &nStatus, &reason, &bMustClose, eErr, sErr)) {
        ts::CVelStringA body;
        if (ts::vHttpReceiveBody(sock, true, nLen, &body, eErr, sErr) && nLen >= 0 && nLen < ts::kVelHttpLenChunked &&
            body.GetLength() != nLen)
            std::abort();  // a body of a stated length is exactly that long
        ts::CVelStringA value;
        if (headers.Lookup(ts::CVelStringA("www-authenticate"), value)) {
            ts::VelAuthMethodMap methods;
            int nMethod = 0;
            if (ts::VelHttpGetAuthMethod(value, methods, &nMethod, eErr, sErr) && methods.Lookup("digest")) {
                ts::VelDigestAuth digest;
                bool bStale = false;
                digest.Parse(methods, u"user", u"password", &bStale);
                ts::CVelStringA line;
                digest.GetResp(&line, "GET", "/", u"user");
            }
        }
        if (headers.Lookup(ts::CVelStringA("set-cookie"), value)) {
            ts::VelCookieJar jar;
            bool bChanged = false;
            ts::VelParseCookieLines(value, jar, &bChanged);
            ts::CVelStringA header;
            ts::VelHttpCookieHeader(jar, true, &header);
        }
    }
    return 0;
}
