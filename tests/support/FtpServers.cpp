/*
 * Runs a throwaway FTP server on a loopback port for the life of one object. The constructor picks
 * a port, lays out a served folder and a script or configuration in the temporary directory, forks
 * the server and probes it until it accepts. Only then is port_ set, so a server that never came
 * up can be told from a working one. The Python servers get their settings through environment
 * variables, vsftpd through its configuration file. Each kind also ends by itself after 300
 * seconds, and the destructor kills it sooner.
 */
#include "support/FtpServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace lumora::test {

namespace {

// Binds to port 0, so the kernel picks an unused port, and reads the choice back with getsockname.
// The socket is closed before returning so that the server can bind the number itself; nothing
// reserves it in between.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Start-up, not a measurement: the server accepts within the bound or the test fails.
bool acceptsWithin(int port, int tries) {
    // Each try takes a new socket, as one whose connect failed cannot be relied on for another.
    // The poll without descriptors is a 50 ms sleep, so 200 tries wait about 10 seconds in all
    // when connections are refused at once.
    for (int i = 0; i < tries; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

// Returns the child's pid, or -1 when fork fails. The program needs its full path, since execv
// does not search PATH, and it inherits the environment as it stands at the fork. The kernel sends
// the parent-death signal when the thread that forked ends, so that thread must outlive the
// server.
pid_t spawnServer(const std::vector<std::string>& argv, const std::string& log) {
    // Everything the child needs is made before fork: other threads may hold the heap.
    std::vector<char*> args;
    // The pointers borrow the caller's strings, which live until this call returns; the child has
    // its own copy of them after the fork.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The copies dup2 makes as descriptors 1 and 2 do not carry close-on-exec, so the server keeps
    // the log as its output and error streams only.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    // Taken by the parent and also after a failed fork, so the log is closed here in both cases.
    if (pid != 0) {
        ::close(out);
        return pid;
    }
    // The server dies with the test process, and gets a group of its own to stop.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal would never come; a changed
    // parent pid reveals that. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process.
    if (::getppid() != parent) ::_exit(1);
    ::setpgid(0, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
}

}  // namespace

FtpTestServer::FtpTestServer(Kind kind, std::size_t maxRate) : kind_(kind) {
    namespace fs = std::filesystem;
    const std::string base = dir_.path().string();
    const int port = freeLoopbackPort();
    // First of the 51 passive ports given to vsftpd: 40000 would give 40000 to 40050. The Python
    // servers do not use it.
    const int pasvLow = freeLoopbackPort();
    if (kind == Kind::SCRIPTED) {
        login_ = "u";
        password_ = "p";
        root_ = base + "/root";
        fs::create_directories(root_);
        // One thread serves each connection, and names choose the faults: "endless" and "cronly"
        // alter listings, "slow" makes an upload drain at 64 KiB or less per 20 ms, and a download
        // ending in "gone.bin" loses the control connection too. Other downloads stop after 1000
        // bytes with a 426. These checks must stay ahead of the general LIST and STOR branches.
        // PASV names a host where nothing listens, so a client must reuse the control connection's
        // host; port 40000 is sent as 156,64 (156 * 256 + 64).
        std::ofstream(base + "/scripted.py") << R"PY(import os, socket, threading, time
threading.Timer(300, lambda: os._exit(0)).start()
count = [0]
root = os.environ['FTP_ROOT']
def local(name): return os.path.join(root, name.lstrip('/'))
def serve(conn):
    count[0] += 1
    first = count[0] == 1
    f = conn.makefile('rb')
    def say(text): conn.sendall((text + '\r\n').encode())
    say('220 ready')
    data = None
    renaming = None
    for raw in f:
        word = raw.decode().strip().split(' ')[0].upper()
        arg = raw.decode().rstrip('\r\n').split(' ', 1)[1] if ' ' in raw.decode().strip() else ''
        if word in ('LIST', 'MLSD') and 'endless' in arg:
            # a listing that never ends
            d, _ = data.accept(); say('150 here')
            try:
                while True: d.sendall(b'-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\r\n' * 4096)
            except OSError: pass
            d.close(); data.close(); continue
        if word in ('LIST', 'MLSD') and 'cronly' in arg:
            d, _ = data.accept(); say('150 here')
            d.sendall(b'-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\r-rw-r--r-- 1 u g 7 Jan 1 2020 b.txt\r')
            d.close(); data.close(); say('226 done'); continue
        if word == 'STOR' and 'slow' in arg:
            # a reader that takes the file at a limited rate, through a small window
            d, _ = data.accept(); say('150 send')
            with open(local(arg), 'wb') as out:
                while True:
                    chunk = d.recv(65536)
                    if not chunk: break
                    out.write(chunk); time.sleep(0.02)
            d.close(); data.close()
            try: say('226 stored')
            except OSError: return
            continue
        if word == 'QUIT':
            # what it was sent, then the answer of a server that closes idle sessions
            with open(local('.quit'), 'a') as log: log.write(raw.decode())
            say('421 Timeout: closing control connection'); conn.close(); return
        if word == 'RNFR': renaming = arg; say('350 ready'); continue
        if word == 'RNTO': os.replace(local(renaming), local(arg)); say('250 renamed'); continue
        if word == 'DELE':
            try: os.remove(local(arg)); say('250 deleted')
            except OSError: say('550 no such file')
            continue
        if word == 'USER': say('331 password')
        elif word == 'PASS': say('230 in')
        elif word == 'FEAT': say('211-Features:'); say(' SIZE'); say('211 End')
        elif word == 'TYPE': say('200 binary')
        elif word == 'PASV':
            if first:
                say('421 Service closing'); conn.close(); return
            data = socket.socket(); data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            data.bind(('127.0.0.1', 0)); data.listen(1)
            port = data.getsockname()[1]
            say('227 Entering Passive Mode (10,9,8,7,%d,%d)' % (port // 256, port % 256))
        elif word in ('LIST', 'MLSD'):
            d, _ = data.accept(); say('150 here')
            d.sendall(b'-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\r\n'); d.close(); data.close()
            say('226 done')
        elif word == 'RETR':
            # the data connection drops part-way: aborted, or the whole server gone
            name = raw.decode().strip().split(' ', 1)[1]
            d, _ = data.accept(); say('150 here')
            d.sendall(b'x' * 1000); d.close(); data.close()
            if name.endswith('gone.bin'): conn.close(); return
            say('426 Connection closed; transfer aborted')
        elif word == 'STOR':
            d, _ = data.accept(); say('150 send')
            d.recv(100); d.close(); data.close()
            say('426 Connection closed; transfer aborted')
        elif word == 'SIZE': say('550 no size')
        else: say('502 no')
listener = socket.socket(); listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', int(os.environ['FTP_PORT']))); listener.listen(8)
while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";
        ::setenv("FTP_PORT", std::to_string(port).c_str(), 1);
        ::setenv("FTP_ROOT", root_.c_str(), 1);
        // Port and folder must be in the environment before this fork. A later server overwrites
        // them here without disturbing this one, which has its own copy.
        pid_ = spawnServer({"/usr/bin/python3", base + "/scripted.py"}, base + "/server.log");
    } else if (kind == Kind::PYFTPDLIB) {
        root_ = base + "/root";
        fs::create_directories(root_);
        login_ = "tester";
        password_ = "pw-" + std::to_string(::getpid());
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before Python starts. Account and folder come from the environment,
        // which spares quoting them inside the Python text.
        std::ofstream(base + "/server.py") << "import os, threading\n"
                                              "from pyftpdlib.authorizers import DummyAuthorizer\n"
                                              "from pyftpdlib.handlers import FTPHandler\n"
                                              "from pyftpdlib.servers import FTPServer\n"
                                              "auth = DummyAuthorizer()\n"
                                              "auth.add_user(os.environ['FTP_USER'], os.environ['FTP_PASS'], "
                                              "os.environ['FTP_ROOT'], perm='elradfmwMT')\n"
                                              "class Handler(FTPHandler):\n"
                                              "    authorizer = auth\n"
                                              "    masquerade_address = '127.0.0.1'\n"
                                              "threading.Timer(300, lambda: os._exit(0)).start()\n"
                                              "server = FTPServer(('127.0.0.1', int(os.environ['FTP_PORT'])), "
                                              "Handler)\n"
                                              "server.serve_forever()\n";
        ::setenv("FTP_USER", login_.c_str(), 1);
        ::setenv("FTP_PASS", password_.c_str(), 1);
        ::setenv("FTP_ROOT", root_.c_str(), 1);
        ::setenv("FTP_PORT", std::to_string(port).c_str(), 1);
        pid_ = spawnServer({"/usr/bin/python3", base + "/server.py"}, base + "/server.log");
    } else {
        // Anonymous with uploads: the served folder belongs to the ftp account; its
        // parent, the chroot, may not be writable.
        root_ = base + "/anon/pub";
        fs::create_directories(root_);
        fs::permissions(base + "/anon", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        // Mode 0711: the ftp account can pass through to the served folder but not list the
        // directory holding the configuration and log.
        fs::permissions(base, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        // Without an ftp account the folder keeps its owner; if the change of owner fails, no
        // server is started.
        if (auto* ftp = ::getpwnam("ftp")) {
            if (::chown(root_.c_str(), ftp->pw_uid, ftp->pw_gid) != 0) return;
        }
        fs::create_directories("/var/run/vsftpd/empty");
        login_ = "anonymous";
        // background=NO keeps vsftpd from detaching, so it stays under the process whose pid is
        // kept. A maxRate of 0 leaves the rate line out; 50000 adds anon_max_rate=50000, in bytes
        // per second.
        std::ofstream(base + "/vsftpd.conf") << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
                                             << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                                                "no_anon_password=YES\nanon_root="
                                             << base
                                             << "/anon\nwrite_enable=YES\nanon_upload_enable=YES\n"
                                                "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                                "anon_umask=022\npasv_enable=YES\npasv_address=127.0.0.1\n"
                                                "pasv_min_port="
                                             << pasvLow << "\npasv_max_port=" << pasvLow + 50
                                             << "\nseccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                                                "connect_from_port_20=NO\nxferlog_enable=NO\n"
                                                "idle_session_timeout=300\ndata_connection_timeout=60\n"
                                             << (maxRate ? "anon_max_rate=" + std::to_string(maxRate) + "\n" : "");
        pid_ =
            spawnServer({"/usr/bin/timeout", "300", "/usr/sbin/vsftpd", base + "/vsftpd.conf"}, base + "/server.log");
    }
    // A server that does not accept in time keeps its pid_, so the destructor still stops it.
    if (pid_ > 0 && acceptsWithin(port, 200)) port_ = port;
}

FtpTestServer::~FtpTestServer() {
    // The negative pid reaches the whole group, including vsftpd running under timeout. The second
    // kill covers a child that has not yet moved into its own group, and waitpid then reaps it so
    // that no zombie stays.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// A path on the local disk, for looking at files behind the server's back; it is not checked for
// existence.
std::string FtpTestServer::served(const std::string& relative) const { return root_ + "/" + relative; }

}  // namespace lumora::test
