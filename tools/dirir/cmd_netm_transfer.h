// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The terminal's view of a transfer: the progress dialog drawn as a bar, and
// the status of a started transfer. Shared by the netm transfer commands and
// the demos.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "DIRir32.h"
#include "progress.h"

namespace dirir::tool {

// A progress-dialog handler (QVnetmSetDialogHandler with this as context).
// The captions the library gives (Portuguese, the system's own) are shown
// with --verbose only; the bar's label is English.
class ProgressView {
  public:
    explicit ProgressView(std::FILE* out, int64_t fileBytes = 0);
    // Asked once per block; true presses the abort button.
    void SetInput(std::function<bool()> input) { input_ = std::move(input); }
    static int32_t DIRIR_API Handle(void* context, const QVnetmDialogEvent* event);

  private:
    void Draw(bool final);
    std::FILE* out_;
    int64_t fileBytes_;
    bool transmission_ = false;
    std::string caption_;
    uint32_t terminal_ = 0, total_ = 0, blocks_ = 0;
    std::unique_ptr<Progress> progress_;
    std::function<bool()> input_;
};

// Follows the started transfer on port to its end with a progress display;
// stop() true aborts it. Returns the transfer's result.
int32_t RunStartedToEnd(int32_t port, std::FILE* out, const std::function<bool()>& stop,
                        int64_t fileBytes = 0);

}  // namespace dirir::tool
