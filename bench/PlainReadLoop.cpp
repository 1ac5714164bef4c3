// The reference for reading many small files: each file named is opened, read to its end
// into one reused buffer and written to standard output, with nothing else done.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(const char *p, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    static char buffer[256 * 1024];
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || !writeAll(buffer, size_t(n))) {
                std::perror(argv[i]);
                return 1;
            }
        }
        ::close(fd);
    }
    return 0;
}
