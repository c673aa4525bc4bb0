// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir netm send-file|get-file|send-prog|get-prog`: one file or the program
// to or from a terminal. The blocking form draws the progress dialog as a bar
// on the terminal (Esc or Ctrl-C presses its abort button); --started runs the
// timer-driven form and follows its status (Ctrl-C aborts it).
#include "cmd_netm_transfer.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "DIRir32.h"
#include "cmd_netm.h"
#include "command.h"
#include "speak.h"
#include "text_encoding.h"
#include "tool_files.h"

namespace dirir::tool {

namespace {

// Esc from the keyboard, without waiting for Enter, while the transfer runs.
class KeyboardInput {
  public:
    // Changes the terminal only when stdin is one and its settings could be read. Otherwise
    // active_ stays false, EscPressed reports false and the destructor restores nothing, so piped
    // input works. Do not copy the object: the copy's destructor would restore the settings early.
    KeyboardInput() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        // Without ICANON a key arrives without Enter, and without ECHO it does not spoil the bar.
        // ISIG is left as it was, so Ctrl-C can still raise its signal.
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        // With VMIN and VTIME both 0, read returns at once even when there is no byte.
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
        // Empties the whole input queue without blocking. Other keys are thrown away, so they do
        // not reach the shell after the transfer.
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            unsigned char c;
            // A read that yields no byte, as at end of input, leaves the loop; poll could
            // otherwise keep reporting the descriptor as readable and the loop would spin.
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

ProgressView::ProgressView(std::FILE* out, int64_t fileBytes) : out_(out), fileBytes_(fileBytes) {}

void ProgressView::Draw(bool final) {
    if (!progress_) {
        const std::string label =
            (transmission_ ? "sending to terminal " : "receiving from terminal ") +
            std::to_string(terminal_);
        progress_ = std::make_unique<Progress>(out_, label, 0);
        if (Verbose()) std::fprintf(out_, "  [dialog \"%s\"]\n", caption_.c_str());
    }
    // The bar counts the file's bytes, not the blocks' (the last is filled up).
    int64_t bytes = int64_t(blocks_) * 128;
    if (transmission_) {
        progress_->SetTotal(fileBytes_ > 0 ? fileBytes_ : int64_t(total_) * 128);
        if (fileBytes_ > 0 && bytes > fileBytes_) bytes = fileBytes_;
    }
    progress_->Update(bytes);
    if (final) {
        progress_->Finish();
        progress_.reset();
    }
}

int32_t DIRIR_API ProgressView::Handle(void* context, const QVnetmDialogEvent* e) {
    auto* view = static_cast<ProgressView*>(context);
    switch (e->kind) {
        case QVNETM_DIALOG_CREATED:
            view->transmission_ = e->templateId == 102;
            view->blocks_ = view->total_ = view->terminal_ = 0;
            view->progress_.reset();
            break;
        case QVNETM_DIALOG_TEXT: {
            const uint32_t value = uint32_t(std::strtoul(e->text, nullptr, 10));
            switch (e->control) {
                case QVNETM_DIALOG_CAPTION:
                    view->caption_ = FromWindows1252(e->text);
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
        case QVNETM_DIALOG_SHOWN:  // drawn from the first block count on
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

int32_t RunStartedToEnd(int32_t port, std::FILE* out, const std::function<bool()>& stop,
                        int64_t fileBytes) {
    NetmTransferInfo info{};
    bool aborted = false;
    std::unique_ptr<Progress> progress;
    for (;;) {
        QVnetmTransferStatus(port, &info);
        if (!progress) {
            const bool send = info.kind == NETM_TRANSFER_PROG_TO_TERMINAL ||
                              info.kind == NETM_TRANSFER_FILE_TO_TERMINAL;
            progress = std::make_unique<Progress>(
                out,
                (send ? "sending to terminal " : "receiving from terminal ") +
                    std::to_string(info.terminal),
                send ? (fileBytes > 0 ? fileBytes : int64_t(info.totalBlocks) * 128) : 0);
        }
        const bool send = info.kind == NETM_TRANSFER_PROG_TO_TERMINAL ||
                          info.kind == NETM_TRANSFER_FILE_TO_TERMINAL;
        int64_t bytes = int64_t(info.blocksDone) * 128;
        if (send && fileBytes > 0 && bytes > fileBytes) bytes = fileBytes;
        progress->Update(bytes);
        if (!info.active) break;
        if (!aborted && stop && stop()) {
            QVnetmRxFileAbort(port);  // any of the four stops whatever runs
            aborted = true;
        }
        usleep(20 * 1000);
    }
    progress->Finish();
    return info.result;
}

namespace {

struct Options {
    MasterOptions master;
    int terminal = 1;
    uint32_t number = 1;
    bool started = false;
    std::string display;
    std::string file;
};

enum class Job { kSendFile, kGetFile, kSendProg, kGetProg };

int Run(Job job, const Options& o) {
    const int32_t port = o.master.line.port;
    const bool send = job == Job::kSendFile || job == Job::kSendProg;
    // "-": standard input sent, or what is fetched written to standard
    // output, through a file of the tool's (the library takes file names).
    StagedFiles staged;
    std::string error;
    const std::string file = StageFile(o.file, send, staged, error);
    if (file.empty()) {
        Complain(send ? "cannot read standard input" : "cannot fetch onto standard output", error);
        return kExitFailure;
    }
    const bool toStdout = !staged.output.empty();
    const std::string shown = ShownName(o.file, send);
    struct stat st {};
    if (send && stat(file.c_str(), &st) != 0) {
        Complain("cannot read " + shown, std::strerror(errno));
        return kExitFailure;
    }
    if (OpenMaster(o.master) != 0) return kExitFailure;
    CatchInterrupt();
    const uint32_t number = (job == Job::kSendProg || job == Job::kGetProg) ? 0 : o.number;
    const char* display = o.display.empty() ? nullptr : o.display.c_str();
    const std::string what = number == 0 ? "the program" : "file " + std::to_string(number);
    int32_t rc;
    if (o.started) {
        rc = send ? QVnetmTxFileStart(port, o.terminal, file.c_str(), number, display)
                  : QVnetmRxFileStart(port, o.terminal, file.c_str(), number, display);
        Trace(std::string(send ? "QVnetmTxFileStart" : "QVnetmRxFileStart"), rc);
        if (rc == 0)
            rc = RunStartedToEnd(
                port, StatusStream(), [] { return Interrupted(); }, st.st_size);
    } else {
        KeyboardInput keyboard;
        ProgressView view(StatusStream(), st.st_size);
        view.SetInput([&keyboard] { return Interrupted() || keyboard.EscPressed(); });
        QVnetmSetDialogHandler(&ProgressView::Handle, &view);
        rc = send ? QVnetmTxFile(nullptr, port, o.terminal, file.c_str(), number)
                  : QVnetmRxFile(nullptr, port, o.terminal, file.c_str(), number);
        Trace(std::string(send ? "QVnetmTxFile" : "QVnetmRxFile"), rc);
        QVnetmSetDialogHandler(nullptr, nullptr);
    }
    CloseMaster(port);
    if (rc == 0 && toStdout && !CopyToStandardOutput(staged.output, error)) {
        Complain("cannot write standard output", error);
        return kExitFailure;
    }
    if (rc == 0) {
        Say(send ? "sent %s to terminal %d as %s\n" : "received %s from terminal %d as %s\n",
            send ? shown.c_str() : what.c_str(), o.terminal, send ? what.c_str() : shown.c_str());
        return kExitOk;
    }
    Complain(std::string(send ? "sending " : "fetching ") + what +
                 (send ? " to terminal " : " from terminal ") + std::to_string(o.terminal) +
                 " failed",
             rc == NETM_TRANSFER_FILE ? shown + ": " + ResultSentence(DIRIR_FAMILY_NETM, rc)
                                      : ResultSentence(DIRIR_FAMILY_NETM, rc));
    return kExitFailure;
}

// The terminal's opening command for a started transfer holds at most 131
// characters: its fixed words, the file number and DISP "text".
constexpr std::size_t kOpeningCommand = 131;

std::size_t DisplayRoom(Job job, uint32_t number) {
    const std::string n = std::to_string(number);
    std::size_t words = 0;
    switch (job) {
        case Job::kSendProg:
            words = std::string("CLD\rRXPROG\r").size();
            break;
        case Job::kGetProg:
            words = std::string("CLD\rTXPROG\r").size();
            break;
        case Job::kSendFile:
            words = ("CLOSE " + n + "\r KILL " + n + "\r CLD\rRXFILE " + n + "\r").size();
            break;
        case Job::kGetFile:
            words = ("CLOSE " + n + "\r CLD\rTXFILE " + n + "\r").size();
            break;
    }
    words += std::string("DISP \"\"\r").size();
    return words < kOpeningCommand ? kOpeningCommand - words : 0;
}

// Usage checks the library would make only once the line is open.
void CheckDisplay(Job job, const Options& o) {
    if (o.display.empty()) return;
    for (unsigned char c : o.display)
        if (c < 0x20 || c == 0x7F || c == '"')
            throw UsageError("--display " + o.display +
                             ": the terminal shows it between double quotes, so it may hold no "
                             "double quote and no control character");
    const uint32_t number = (job == Job::kSendProg || job == Job::kGetProg) ? 0 : o.number;
    const std::size_t room = DisplayRoom(job, number);
    if (o.display.size() > room)
        throw UsageError("--display: " + std::to_string(o.display.size()) +
                         " characters; this transfer's opening command leaves room for " +
                         std::to_string(room));
}

void AddJob(CLI::App& netm, const char* name, const char* what, Job job, const char* example) {
    auto o = std::make_shared<Options>();
    CLI::App* cmd = netm.add_subcommand(name, what);
    AddMasterOptions(*cmd, o->master);
    cmd->add_option("FILE", o->file, "the PC file, - for standard input or output (required)");
    // No default: a file sent to the wrong terminal replaces that terminal's own.
    cmd->add_option("--terminal", o->terminal, "terminal address 1..32 (required)")
        ->check(CLI::Range(1, 32))
        ->required()
        ->default_str("");
    if (job == Job::kSendFile || job == Job::kGetFile)
        cmd->add_option("--number", o->number, "the terminal's file number (0: the program)");
    auto* started = cmd->add_flag("--started", o->started, "timer-driven form with a status line");
    // Only the started forms carry a display command: refuse rather than drop it.
    cmd->add_option("--display", o->display, "text the terminal shows (with --started)")
        ->needs(started);
    Describe(*cmd, example);
    cmd->callback([job, o] {
        CheckLine(o->master.line, &o->file);
        CheckDisplay(job, *o);
        std::exit(Run(job, *o));
    });
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& netm = Subcommand(app, "netm", "network master: a polled line of terminals");
    AddJob(netm, "send-file", "send a PC file to a terminal's numbered file", Job::kSendFile,
           "dirir netm send-file /dev/ttyUSB0 --terminal 2 --number 5 prices.dat");
    AddJob(netm, "get-file", "fetch a terminal's numbered file into a PC file", Job::kGetFile,
           "dirir netm get-file -d /dev/ttyUSB0 --terminal 2 --number 5 stock.dat");
    AddJob(netm, "send-prog", "send a PC file as the terminal's program", Job::kSendProg,
           "dirir netm send-prog --tcp 127.0.0.1:4001 --terminal 3 app.bin");
    AddJob(netm, "get-prog", "fetch the terminal's program into a PC file", Job::kGetProg,
           "dirir netm get-prog /dev/ttyUSB0 --terminal 3 app.bin");
});

}  // namespace
}  // namespace dirir::tool
