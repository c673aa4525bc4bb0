// `dirir netm send-file|get-file|send-prog|get-prog`: one file or the program
// to or from a terminal. The blocking form draws the progress dialog as a bar
// on the terminal (Esc or Ctrl-C presses its abort button); --started runs the
// timer-driven form and follows it with a status line (Ctrl-C aborts it).
#include "cmd_netm_transfer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "DIRir32.h"
#include "command.h"

namespace dirir::tool {

namespace {

std::atomic<bool> gInterrupted{false};
void OnInterrupt(int) {
    gInterrupted = true;
}

// Windows-1252 text (the dialog captions) as UTF-8 for the terminal.
std::string Utf8From1252(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += char(*p);
        } else if (*p >= 0xA0) {  // Latin-1 range: the same code points
            out += char(0xC0 | (*p >> 6));
            out += char(0x80 | (*p & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

// Esc from the keyboard, without waiting for Enter, while the transfer runs.
class KeyboardInput {
  public:
    KeyboardInput() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~KeyboardInput() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // True when Esc was typed since the last call.
    bool EscPressed() {
        if (!active_) return false;
        bool esc = false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            unsigned char c;
            if (read(STDIN_FILENO, &c, 1) != 1) break;
            if (c == 0x1B) esc = true;
        }
        return esc;
    }

  private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

// --- the progress view --------------------------------------------------

ProgressView::ProgressView(std::FILE* out) : out_(out), tty_(isatty(fileno(out)) != 0) {}

void ProgressView::Draw(bool final) {
    if (!tty_ && !final && blocks_ - lastPrinted_ < 8) return;
    lastPrinted_ = blocks_;
    char line[160];
    if (transmission_) {
        constexpr int kWidth = 30;
        const int filled = total_ ? int(uint64_t(blocks_) * kWidth / total_) : (final ? kWidth : 0);
        std::string bar(size_t(filled), '#');
        bar.resize(kWidth, '.');
        std::snprintf(line, sizeof line, "%s  terminal %u  [%s] %u/%u blocks", title_.c_str(),
                      terminal_, bar.c_str(), blocks_, total_);
    } else {
        static const char kSpin[] = "|/-\\";
        std::snprintf(line, sizeof line, "%s  terminal %u  %c %u blocks received", title_.c_str(),
                      terminal_, final ? ' ' : kSpin[blocks_ % 4], blocks_);
    }
    std::fprintf(out_, tty_ ? "\r%s\x1b[K" : "%s\n", line);
    if (final && tty_) std::fputc('\n', out_);
    std::fflush(out_);
}

int32_t DIRIR_API ProgressView::Handle(void* context, const QVnetmDialogEvent* e) {
    auto* view = static_cast<ProgressView*>(context);
    switch (e->kind) {
        case QVNETM_DIALOG_CREATED:
            view->transmission_ = e->templateId == 102;
            view->blocks_ = view->total_ = view->terminal_ = 0;
            view->lastPrinted_ = 0;
            break;
        case QVNETM_DIALOG_TEXT: {
            const uint32_t value = uint32_t(std::strtoul(e->text, nullptr, 10));
            switch (e->control) {
                case QVNETM_DIALOG_CAPTION:
                    view->title_ = Utf8From1252(e->text);
                    break;
                case QVNETM_DIALOG_RX_TERMINAL:
                case QVNETM_DIALOG_TX_TERMINAL:
                    view->terminal_ = value;
                    break;
                case QVNETM_DIALOG_TX_TOTAL:
                    view->total_ = value;
                    break;
                case QVNETM_DIALOG_RX_BLOCKS:
                case QVNETM_DIALOG_TX_BLOCKS:
                    view->blocks_ = value;
                    view->Draw(false);
                    break;
            }
            break;
        }
        case QVNETM_DIALOG_SHOWN:
            view->Draw(false);
            break;
        case QVNETM_DIALOG_INPUT:
            if (view->input_ && view->input_()) return QVNETM_DIALOG_PRESS_ABORT;
            break;
        case QVNETM_DIALOG_DESTROYED:
            view->Draw(true);
            break;
    }
    return QVNETM_DIALOG_NO_INPUT;
}

void PrintStartedStatus(std::FILE* out, const NetmTransferInfo& info, bool final) {
    static const char* const kKinds[] = {"program to terminal", "program from terminal",
                                         "file to terminal", "file from terminal"};
    const char* kind = info.kind >= 0 && info.kind < 4 ? kKinds[info.kind] : "?";
    const bool tty = isatty(fileno(out)) != 0;
    char line[160];
    if (info.kind == NETM_TRANSFER_PROG_TO_TERMINAL || info.kind == NETM_TRANSFER_FILE_TO_TERMINAL)
        std::snprintf(line, sizeof line, "%s %d: %s, %d/%d blocks, result %d", kind, info.terminal,
                      info.active ? "running" : "ended", info.blocksDone, info.totalBlocks,
                      info.result);
    else
        std::snprintf(line, sizeof line, "%s %d: %s, %d blocks, result %d", kind, info.terminal,
                      info.active ? "running" : "ended", info.blocksDone, info.result);
    // Off a terminal: a line now and then, not one per block.
    if (tty)
        std::fprintf(out, "\r%s\x1b[K%s", line, final ? "\n" : "");
    else if (final || info.blocksDone % 8 == 0)
        std::fprintf(out, "%s\n", line);
    std::fflush(out);
}

int32_t RunStartedToEnd(int32_t port, std::FILE* out, const std::function<bool()>& stop) {
    NetmTransferInfo info{};
    bool aborted = false;
    int printed = -1;
    for (;;) {
        QVnetmTransferStatus(port, &info);
        if (!info.active) break;
        if (!aborted && stop && stop()) {
            QVnetmRxFileAbort(port);  // any of the four stops whatever runs
            aborted = true;
        }
        if (info.blocksDone != printed) {
            PrintStartedStatus(out, info, false);
            printed = info.blocksDone;
        }
        usleep(20 * 1000);
    }
    PrintStartedStatus(out, info, true);
    return info.result;
}

namespace {

struct Options {
    std::string device;
    std::string tcp;
    int port = 0;
    int rate = 19200;
    int terminal = 1;
    uint32_t number = 1;
    bool started = false;
    std::string display;
    std::string file;
};

enum class Job { kSendFile, kGetFile, kSendProg, kGetProg };

// What the user should read beside the number.
const char* Meaning(int32_t rc) {
    switch (rc) {
        case 0:
            return "done";
        case NETM_TRANSFER_FILE:
            return "the PC file cannot be opened, created or read";
        case NETM_TRANSFER_ARGUMENT:
            return "display text refused (quote, control character or too long)";
        case NETM_TRANSFER_NO_TICK:
            return "no free tick slot";
        case NETM_TRANSFER_WRITE:
            return "the PC file could not be written completely";
        case NETM_TRANSFER_PROTOCOL:
            return "the terminal sent nothing or something unexpected";
        case NETM_TRANSFER_ABORTED:
            return "aborted";
        case NETM_TRANSFER_BUSY:
            return "a transfer already runs on the port";
        case NETM_NO_ANSWER:
            return "no answer from the terminal";
        case NETM_NO_ACK:
            return "the terminal did not acknowledge";
        case NETM_WAIT_TIMEOUT:
            return "the line did not finish in time";
        default:
            return nullptr;
    }
}

int32_t OpenMaster(const Options& o) {
    int32_t rc;
    if (!o.tcp.empty()) {
        const size_t colon = o.tcp.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--tcp wants HOST:PORT\n");
            return -17;
        }
        const std::string host = o.tcp.substr(0, colon);
        rc = ComSetAddress(o.port, 10, host.c_str(), std::atoi(o.tcp.c_str() + colon + 1));
    } else {
        rc = ComSetDevice(o.port, o.device.c_str());
    }
    if (rc != 0) {
        std::fprintf(stderr, "cannot bind port %d: %d\n", o.port, rc);
        return rc;
    }
    rc = QVnetmOpen(o.port, o.rate, 4096, 4096, 1, 3);
    if (rc != 0)
        std::fprintf(stderr, "cannot open the line on %s: QVnetmOpen -> %d\n",
                     o.tcp.empty() ? o.device.c_str() : o.tcp.c_str(), rc);
    return rc;
}

int Run(Job job, const Options& o) {
    if (OpenMaster(o) != 0) return 1;
    gInterrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    struct sigaction old {};
    sigaction(SIGINT, &action, &old);

    const uint32_t number = (job == Job::kSendProg || job == Job::kGetProg) ? 0 : o.number;
    const bool send = job == Job::kSendFile || job == Job::kSendProg;
    const char* display = o.display.empty() ? nullptr : o.display.c_str();
    int32_t rc;
    if (o.started) {
        rc = send ? QVnetmTxFileStart(o.port, o.terminal, o.file.c_str(), number, display)
                  : QVnetmRxFileStart(o.port, o.terminal, o.file.c_str(), number, display);
        if (rc == 0) rc = RunStartedToEnd(o.port, stdout, [] { return gInterrupted.load(); });
    } else {
        KeyboardInput keyboard;
        ProgressView view(stdout);
        view.SetInput(
            [&keyboard] { return gInterrupted.exchange(false) || keyboard.EscPressed(); });
        QVnetmSetDialogHandler(&ProgressView::Handle, &view);
        rc = send ? QVnetmTxFile(nullptr, o.port, o.terminal, o.file.c_str(), number)
                  : QVnetmRxFile(nullptr, o.port, o.terminal, o.file.c_str(), number);
        QVnetmSetDialogHandler(nullptr, nullptr);
    }
    sigaction(SIGINT, &old, nullptr);
    QVnetmClose(o.port);
    if (const char* meaning = Meaning(rc))
        std::printf("result %d (%s)\n", rc, meaning);
    else
        std::printf("result %d\n", rc);
    return rc == 0 ? 0 : 1;
}

void AddJob(CLI::App& netm, const char* name, const char* what, Job job) {
    auto o = std::make_shared<Options>();
    CLI::App* cmd = netm.add_subcommand(name, what);
    auto* device = cmd->add_option("--device", o->device, "serial device or pty of the line");
    cmd->add_option("--tcp", o->tcp, "HOST:PORT of a TCP line")->excludes(device);
    cmd->add_option("--port", o->port, "port index to use (0..383)")->check(CLI::Range(0, 383));
    cmd->add_option("--rate", o->rate, "line rate in bit/s");
    cmd->add_option("--terminal", o->terminal, "terminal address")
        ->required()
        ->check(CLI::Range(1, 32));
    if (job == Job::kSendFile || job == Job::kGetFile)
        cmd->add_option("--number", o->number, "the terminal's file number (0: the program)");
    auto* started = cmd->add_flag("--started", o->started, "timer-driven form with a status line");
    // Only the started forms carry a display command: refuse rather than drop it.
    cmd->add_option("--display", o->display, "text the terminal shows (with --started)")
        ->needs(started);
    cmd->add_option("file", o->file, "the PC file")->required();
    cmd->callback([job, o] {
        if (o->device.empty() && o->tcp.empty()) {
            std::fprintf(stderr, "give --device PATH or --tcp HOST:PORT\n");
            std::exit(2);
        }
        std::exit(Run(job, *o));
    });
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& netm = Subcommand(app, "netm", "network master: a polled line of terminals");
    AddJob(netm, "send-file", "send a PC file to a terminal's numbered file", Job::kSendFile);
    AddJob(netm, "get-file", "fetch a terminal's numbered file into a PC file", Job::kGetFile);
    AddJob(netm, "send-prog", "send a PC file as the terminal's program", Job::kSendProg);
    AddJob(netm, "get-prog", "fetch the terminal's program into a PC file", Job::kGetProg);
});

}  // namespace
}  // namespace dirir::tool
