// PtyPair::SlaveRate reads termios2, which <termios.h> cannot sit beside.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "pty_pair.h"

namespace dirir::sim {

int PtyPair::SlaveRate() const {
    struct termios2 t {};
    // A pair without a slave and a failed request both give 0, meaning unknown.
    if (slave_ < 0 || ioctl(slave_, TCGETS2, &t) != 0) return 0;
    static constexpr struct {
        unsigned code;
        int rate;
    } kRates[] = {{B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
                  {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                  {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
                  {B921600, 921600}};
    // CBAUD cuts the speed code out of the flags. BOTHER says the rate stands as a plain number in
    // c_ospeed, so 250000 reads back as 250000; other codes go through the table, and one not
    // listed gives 0.
    const unsigned code = t.c_cflag & CBAUD;
    if (code == BOTHER) return static_cast<int>(t.c_ospeed);
    for (const auto& r : kRates)
        if (r.code == code) return r.rate;
    return 0;
}

}  // namespace dirir::sim
