// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The progress dialog of a blocking reception, as a user sees it: the real
// dialog from the DLL's resources, centred, with the run-time caption and the
// numbers per block; its button and Esc abort the transfer; it is gone after.
// The user is a second thread that reads the dialog and posts the input.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "win32/dll_fixture.h"
#include "win32/screenshot.h"

namespace dirir::test {
namespace {

const char kCaption[] = "Recep\xE7\xE3o de Arquivo";

// This process's dialog with that caption: other test programs show theirs
// on the same desktop.
HWND FindTransferDialog(const char* caption) {
    for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, MAKEINTATOM(32770), caption));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

std::string Text(HWND window) {
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ItemText(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM out) {
    reinterpret_cast<std::vector<std::string>*>(out)->push_back(Text(child));
    return TRUE;
}

// What the user saw before pressing abort.
struct Seen {
    bool found = false;
    std::string caption, terminal, button;
    std::vector<std::string> children;
    unsigned firstBlocks = 0, laterBlocks = 0;
    RECT rect{};
    bool hostEnabled = true;
    bool shot = false;
};

enum class Press { kButton, kEsc };

class TransferDialog : public SimulatedNetwork {
  protected:
    void SetUp() override {
        DIRIR_NEED_DESKTOP();
        // Enough blocks that the user sees the count move long before the end.
        WriteBytes(dir.Windows("file5.bin"), Pattern(128 * 2000, 5));
        Serve("--file 1:5:" + dir.Unix("file5.bin"));
    }

    // A blocking reception of file 5 while a user watches and then presses.
    int32_t ReceiveAndPress(Press press, Seen& seen, const char* screenshot = nullptr) {
        HostWindow host;
        std::atomic<bool> done{false};
        std::thread user([&] {
            HWND dialog = nullptr;
            const DWORD start = GetTickCount();
            while (!done && !(dialog = FindTransferDialog(kCaption)) &&
                   GetTickCount() - start < 30000)
                Sleep(10);
            if (!dialog) return;
            seen.found = true;
            seen.hostEnabled = IsWindowEnabled(host.Handle()) != 0;
            GetWindowRect(dialog, &seen.rect);
            seen.caption = Text(dialog);
            seen.terminal = ItemText(dialog, QVNETM_DIALOG_RX_TERMINAL);
            seen.button = ItemText(dialog, QVNETM_DIALOG_ABORT);
            EnumChildWindows(dialog, CollectChild, LPARAM(&seen.children));
            // Two readings of the block count some blocks apart.
            while (!done && (seen.firstBlocks = std::stoul("0" + ItemText(dialog, 1001))) < 2)
                Sleep(10);
            while (!done && (seen.laterBlocks = std::stoul("0" + ItemText(dialog, 1001))) <
                                seen.firstBlocks + 2)
                Sleep(10);
            if (screenshot) seen.shot = SaveWindowPng(dialog, screenshot);
            if (press == Press::kButton)
                PostMessageA(GetDlgItem(dialog, QVNETM_DIALOG_ABORT), BM_CLICK, 0, 0);
            else
                PostMessageA(GetDlgItem(dialog, QVNETM_DIALOG_ABORT), WM_KEYDOWN, VK_ESCAPE, 0);
        });
        const int32_t rc =
            QVnetmRxFile(host.Handle(), kPort, kTerminal, dir.Windows("out.bin").c_str(), 5);
        done = true;
        user.join();
        EXPECT_TRUE(IsWindowEnabled(host.Handle()));
        EXPECT_EQ(host.Enables(), (std::vector<int>{-1, 1}));
        return rc;
    }
};

TEST_F(TransferDialog, ShowsTheReceptionAndItsButtonAborts) {
    Seen seen;
    const char* shot = std::getenv("DIRIR_DIALOG_SCREENSHOT");
    EXPECT_EQ(ReceiveAndPress(Press::kButton, seen, shot), NETM_TRANSFER_ABORTED);
    ASSERT_TRUE(seen.found) << "no dialog captioned " << kCaption;
    EXPECT_EQ(seen.caption, kCaption);
    EXPECT_EQ(seen.terminal, "1");
    EXPECT_EQ(seen.button, "Aborta");
    // Its controls in template order: button, two labels, terminal, blocks.
    ASSERT_EQ(seen.children.size(), 5u);
    EXPECT_EQ(seen.children[0], "Aborta");
    EXPECT_EQ(seen.children[1], "Terminal de Origem:");
    EXPECT_EQ(seen.children[2], "Blocos Recebidos:");
    EXPECT_EQ(seen.children[3], "1");
    EXPECT_EQ(seen.children[4].find_first_not_of("0123456789"), std::string::npos)
        << seen.children[4];
    EXPECT_GT(seen.laterBlocks, seen.firstBlocks);
    EXPECT_FALSE(seen.hostEnabled) << "the host's window stays usable during the transfer";
    // Centred on the screen: it has no parent.
    const int w = seen.rect.right - seen.rect.left, h = seen.rect.bottom - seen.rect.top;
    EXPECT_EQ(seen.rect.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    EXPECT_EQ(seen.rect.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    if (shot) {
        EXPECT_TRUE(seen.shot) << "no screenshot written to " << shot;
    }
    EXPECT_EQ(FindTransferDialog(kCaption), nullptr) << "the dialog outlives its transfer";
}

TEST_F(TransferDialog, EscAbortsLikeTheButton) {
    Seen seen;
    EXPECT_EQ(ReceiveAndPress(Press::kEsc, seen), NETM_TRANSFER_ABORTED);
    ASSERT_TRUE(seen.found);
    EXPECT_GT(seen.laterBlocks, seen.firstBlocks);
    EXPECT_EQ(FindTransferDialog(kCaption), nullptr);
    // The line is still good for the next transfer: the old abort is forgotten.
    WriteBytes(dir.Windows("small.bin"), Pattern(300, 7));
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, dir.Windows("small.bin").c_str(), 6), 0);
    EXPECT_EQ(FindTransferDialog("Transmiss\xE3o de Arquivo"), nullptr);
}

}  // namespace
}  // namespace dirir::test
