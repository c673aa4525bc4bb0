// The terminal's view of a transfer: the progress dialog drawn as a bar, and
// the status line of a started transfer. Shared by the netm transfer
// commands and the demo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "DIRir32.h"

namespace dirir::tool {

// A progress-dialog handler (QVnetmSetDialogHandler with this as context).
class ProgressView {
  public:
    explicit ProgressView(std::FILE* out);
    // Asked once per block; true presses the abort button.
    void SetInput(std::function<bool()> input) { input_ = std::move(input); }
    static int32_t DIRIR_API Handle(void* context, const QVnetmDialogEvent* event);

  private:
    void Draw(bool final);
    std::FILE* out_;
    bool tty_;
    bool transmission_ = false;
    std::string title_;
    uint32_t terminal_ = 0, total_ = 0, blocks_ = 0, lastPrinted_ = 0;
    std::function<bool()> input_;
};

void PrintStartedStatus(std::FILE* out, const NetmTransferInfo& info, bool final);
// Follows the started transfer on port to its end; stop() true aborts it.
// Returns the transfer's result.
int32_t RunStartedToEnd(int32_t port, std::FILE* out, const std::function<bool()>& stop);

}  // namespace dirir::tool
