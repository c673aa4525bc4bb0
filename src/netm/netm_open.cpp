// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The life of a master: open (with its port take-over rule and a complete
// undo on every failure) and close.
#include <mutex>

#include "netm/netm_state.h"

namespace dirir {

namespace {

constexpr uint32_t kWorkerJoinMs = 5000;
std::atomic<uint32_t> joinLimitMs{kWorkerJoinMs};
std::atomic<Line*> lineForMasters{nullptr};

// Open and close of one port index run one at a time.
std::mutex lifecycle[kNetmPorts];

// The port can be used as it is only when it already runs exactly the
// master's line settings with queues of at least 256 bytes.
bool PortFits(int32_t port, int32_t rate) {
    return ComGetConfig(port, 2) == rate && ComGetConfig(port, 3) == 8 &&
           ComGetConfig(port, 4) == 1 && ComGetConfig(port, 5) == 0 && ComGetConfig(port, 6) == 0 &&
           ComGetConfig(port, 7) == 0 && ComGetConfig(port, 9) >= 256 &&
           ComGetConfig(port, 8) >= 256;
}

// Stops the worker. False when it has not ended in time: it may still reach
// the record, which must then be kept.
bool StopWorker(NetmState& m) {
    m.stopEvent.Set();
    m.wake.Set();
    return m.worker.Join(joinLimitMs.load());
}

// Empties the slot and lets go of the table's hold: a worker that has not
// ended, or a call still in progress on another thread, keeps the record
// alive until it lets go itself.
void Undo(int32_t port, NetmState* m) {
    NetmUninstall(port);
    ComClose(port);
    NetmRelease(m);
}

}  // namespace

void NetmSetWorkerJoinLimit(uint32_t milliseconds) {
    joinLimitMs = milliseconds ? milliseconds : kWorkerJoinMs;
}

void NetmSetLineForMasters(Line* line) {
    lineForMasters = line;
}

}  // namespace dirir

using namespace dirir;

extern "C" DIRIR_FN(QVnetmOpen)(int32_t port, int32_t rate, int32_t sendBufferSize,
                                int32_t receiveBufferSize, int32_t networkType,
                                int32_t tryLimit) noexcept {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT;
    std::lock_guard<std::mutex> life(lifecycle[port]);
    if (NetmFind(port)) return NETM_ALREADY_OPEN;
    if (networkType < 1 || networkType > 3) return NETM_BAD_NETWORK_TYPE;
    if (tryLimit < 1 || tryLimit > 10) return NETM_BAD_TRY_LIMIT;

    if (!PortFits(port, rate)) {
        // A port open with other settings fails here with the port layer's code.
        int32_t rc = ComOpen(port, rate, 8, 1, 0, 0, 0, 256, 256);
        if (rc != 0) return rc;
    }

    // A negative size would be a ring of nearly 4 GiB; the process heap of the
    // 32-bit build refuses that, so refuse it everywhere.
    NetmState* m = nullptr;
    if (sendBufferSize >= 0 && receiveBufferSize >= 0)
        m = NetmCreate(port, rate, static_cast<uint32_t>(sendBufferSize),
                       static_cast<uint32_t>(receiveBufferSize), networkType, tryLimit,
                       lineForMasters.load() ? lineForMasters.load() : &PortLayerLine());
    if (!m) {
        ComClose(port);
        return NETM_NO_MEMORY;
    }
    NetmInstall(port, m);

    ComSetRTS(port, 1);
    ComSetDTR(port, 1);
    ComClearTxRx(port);

    if (!m->worker.Start(NetmWorkerMain, port)) {
        Undo(port, m);
        return NETM_THREAD;
    }
    if (!m->worker.SetNormalPriority()) {
        m->closed = true;
        StopWorker(*m);
        Undo(port, m);
        return NETM_THREAD;
    }
    return NETM_OK;
}

extern "C" DIRIR_FN(QVnetmClose)(int32_t port) noexcept {
    if (port < 0 || port >= kNetmPorts) return NETM_BAD_PORT;
    std::lock_guard<std::mutex> life(lifecycle[port]);
    // From here on lookups find no master; calls already in progress keep
    // their hold on the record and end on it (a submission gives -105).
    NetmState* m = NetmUninstall(port);
    if (!m) return NETM_NOT_OPEN;
    m->closed = true;
    // The transaction in progress, if any, is abandoned where it stands. A
    // worker that does not end in time is never killed: it keeps its own
    // hold, and the record goes when the worker does.
    StopWorker(*m);
    int32_t rc = ComClose(port);  // also a port the host had opened itself
    // Anyone still in QVnetmWaitCom or QVnetmWaitRx looks again and finds no master.
    NetmTransactionSignal(port).Announce();
    RingWakeWaiters(m->receiveBuffer);
    NetmRelease(m);
    return rc;
}
