// libcups's httpAddrListen taken over by the application for Unix sockets. libcups binds a Unix
// socket with the umask cleared and then makes it 0777, and PAPPL counts every client of the
// socket as an administrator, so for the moment between bind and any later chmod every local user
// could connect and stay connected. Here the socket is bound under the server's umask (0077), so
// it is the server's user's alone from the start; a group the administrator names is let in
// afterwards (ServerTick). Other addresses go to libcups. Defined in the executable, it is the
// httpAddrListen libpappl's calls reach.
#include <cups/http.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace {

using ListenFunction = int (*)(http_addr_t*, int);

int ListenPrivately(const sockaddr_un& address) {
    const int fd = socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A socket file left by an earlier server goes; anything else at the path stays and fails bind.
    struct stat info = {};
    if (lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode)) unlink(address.sun_path);
    const mode_t mask = umask(077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(mask);
    if (bound != 0 || listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" int httpAddrListen(http_addr_t* address, int port) {
    if (address != nullptr && address->addr.sa_family == AF_LOCAL) return ListenPrivately(address->un);
    static const auto next = reinterpret_cast<ListenFunction>(dlsym(RTLD_NEXT, "httpAddrListen"));
    if (next == nullptr) return -1;
    return next(address, port);
}
