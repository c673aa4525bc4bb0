#include "port/port_table.h"

#include <cstdio>

namespace dirir {

namespace {
ComPort gPorts[kPortCount];
}  // namespace

ComPort& PortAt(int32_t port) {
    return gPorts[port];
}

int32_t CheckOpenPort(int32_t port) {
    if (!ValidPortIndex(port)) return COM_ERR_DEVICE;
    if (!gPorts[port].open.load(std::memory_order_acquire)) return COM_ERR_NOT_OPEN;
    return COM_OK;
}

void AddDriverCounts(ComPort& p, const uint32_t (&now)[kDriverCounters]) {
    // The flag each counter stands for.
    static constexpr int32_t kFlag[kDriverCounters] = {
        COM_LINE_RXOVER, COM_LINE_OVERRUN, COM_LINE_PARITY, COM_LINE_FRAME, COM_LINE_BREAK};
    int32_t flags = 0;
    for (int i = 0; i < kDriverCounters; ++i) {
        uint32_t seen = p.driverCounts[i].load(std::memory_order_relaxed);
        // Counters wrap: compare by signed difference.
        while (static_cast<int32_t>(now[i] - seen) > 0) {
            if (p.driverCounts[i].compare_exchange_weak(seen, now[i])) {
                flags |= kFlag[i];
                break;
            }
        }
    }
    if (flags) p.lineErrors.fetch_or(flags);
}

void SerialDevicePath(const ComPort& p, int32_t port, char* out, std::size_t size) {
    // COM1 is the first UART, so index n is /dev/ttyS<n>.
    if (p.devicePath[0] != '\0')
        std::snprintf(out, size, "%s", p.devicePath);
    else
        std::snprintf(out, size, "/dev/ttyS%d", static_cast<int>(port));
}

}  // namespace dirir
