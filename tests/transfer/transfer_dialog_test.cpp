// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "transfer/transfer_table.h"

namespace dirir {
namespace {

// Checks the transfer dialogs from three sides: the static templates 101 and 102, the running
// model driven through TransferDialogProc, DialogPress and DialogPumpMessages, and the Windows
// resource script, which has to describe the same controls. The fixture ties a dialog to the
// transfer record of one port, where a press shows up as abortRequest. Recorder plays the host: it
// keeps the events it is handed and feeds back scripted input. Template texts are UTF-16 and are
// compared through U16, which turns a null pointer into an empty string.
std::u16string U16(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

TEST(TransferDialog, ReceptionTemplate) {
    const DialogTemplate* t = FindDialogTemplate(101);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cx, 172);
    EXPECT_EQ(t->cy, 76);
    EXPECT_EQ(U16(t->caption), u"Recepção de Arquivos/Programa");
    EXPECT_EQ(U16(t->font), u"MS Sans Serif");
    EXPECT_EQ(t->pointSize, 8);
    EXPECT_EQ(t->language, 1033);
    // The whole style word is compared, so one flag too many fails as surely as one missing.
    EXPECT_EQ(t->style, kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont);
    struct Want {
        int32_t id;
        const char16_t* text;
        int16_t x, y, cx, cy;
        ControlClass cls;
        uint32_t align;
    } want[] = {
        {2, u"Aborta", 60, 55, 50, 14, ControlClass::kButton, kBsPushButton},
        {-1, u"Terminal de Origem:", 23, 15, 70, 10, ControlClass::kStatic, kSsRight},
        {-1, u"Blocos Recebidos:", 23, 29, 70, 10, ControlClass::kStatic, kSsRight},
        {1000, u"Static", 103, 15, 45, 10, ControlClass::kStatic, kSsLeft},
        {1001, u"Static", 103, 29, 45, 10, ControlClass::kStatic, kSsLeft},
    };
    // A fatal check, because the loop below indexes want by controlCount and a larger count would
    // read past its end.
    ASSERT_EQ(t->controlCount, int32_t(std::size(want)));
    for (int32_t i = 0; i < t->controlCount; ++i) {
        const DialogControlTemplate& c = t->controls[i];
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(U16(c.text), U16(want[i].text));
        EXPECT_EQ(c.x, want[i].x);
        EXPECT_EQ(c.y, want[i].y);
        EXPECT_EQ(c.cx, want[i].cx);
        EXPECT_EQ(c.cy, want[i].cy);
        EXPECT_EQ(c.cls, want[i].cls);
        // The low four bits hold the button type or the text alignment; the flags above them are
        // checked separately below.
        EXPECT_EQ(c.style & 0xF, want[i].align);
        // The button has to be reachable with Tab, while a static text has to carry the group
        // flag. Only the wanted bit is tested, so other style bits may be set.
        const uint32_t wanted = c.cls == ControlClass::kButton ? kWsTabStop : kWsGroup;
        EXPECT_EQ(c.style & wanted, wanted);
    }
}

TEST(TransferDialog, TransmissionTemplate) {
    const DialogTemplate* t = FindDialogTemplate(102);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cx, 172);
    EXPECT_EQ(t->cy, 90);
    EXPECT_EQ(U16(t->caption), u"Transmissão de Arquivo/Programa");
    struct Want {
        int32_t id;
        const char16_t* text;
        int16_t x, y;
    } want[] = {
        {2, u"Aborta", 61, 70},
        {-1, u"Terminal de Destino:", 23, 15},
        {-1, u"Total de Blocos:", 23, 29},
        {1003, u"Static", 103, 15},
        {1004, u"Static", 103, 29},
        {-1, u"Blocos Transmitidos:", 24, 43},
        {1002, u"Static", 104, 43},
    };
    // Fatal for the same reason as in the reception test: want is indexed up to controlCount.
    ASSERT_EQ(t->controlCount, int32_t(std::size(want)));
    for (int32_t i = 0; i < t->controlCount; ++i) {
        EXPECT_EQ(t->controls[i].id, want[i].id);
        EXPECT_EQ(U16(t->controls[i].text), U16(want[i].text));
        EXPECT_EQ(t->controls[i].x, want[i].x);
        EXPECT_EQ(t->controls[i].y, want[i].y);
    }
    // Control 0 is the button, the one control of this template whose size is checked here.
    EXPECT_EQ(t->controls[0].cx, 50);
    EXPECT_EQ(t->controls[0].cy, 14);
    EXPECT_EQ(FindDialogTemplate(103), nullptr);
}

TEST(TransferDialog, TitlesAreWindows1252) {
    // Byte strings are compared, so the accented letters must be the single bytes E3 and E7 and
    // not UTF-8 pairs.
    EXPECT_EQ(std::string(TransferTitle(kProgToTerminal)), "Transmiss\xE3o de Programa");
    EXPECT_EQ(std::string(TransferTitle(kFileToTerminal)), "Transmiss\xE3o de Arquivo");
    EXPECT_EQ(std::string(TransferTitle(kProgFromTerminal)), "Recep\xE7\xE3o de Programa");
    EXPECT_EQ(std::string(TransferTitle(kFileFromTerminal)), "Recep\xE7\xE3o de Arquivo");
    // 11 letters, a space, 2, a space and 8 make 23; in UTF-8 the accented letter would take two
    // bytes and give 24.
    EXPECT_EQ(std::string(TransferTitle(kProgToTerminal)).size(), 23u);  // one byte per letter
}

struct Recorded {
    int32_t kind;
    int32_t templateId;
    int32_t port;
    int32_t control;
    std::string text;
};

// Reached through the context pointer of the handler, so it has to stay alive while it is
// registered and events can arrive.
struct Recorder {
    std::vector<Recorded> events;
    std::vector<int32_t> inputs;  // answers to the INPUT events, in turn
    static int32_t DIRIR_API Handle(void* context, const QVnetmDialogEvent* e) {
        auto* self = static_cast<Recorder*>(context);
        // The text is copied into the record, so the list does not depend on the event's pointer
        // after the call; a null text is kept as an empty string.
        self->events.push_back(
            {e->kind, e->templateId, e->port, e->control, e->text ? e->text : ""});
        // Only INPUT events use up an answer. Once the list is empty the reply is that nothing was
        // pressed.
        if (e->kind != QVNETM_DIALOG_INPUT || self->inputs.empty()) return QVNETM_DIALOG_NO_INPUT;
        const int32_t input = self->inputs.front();
        self->inputs.erase(self->inputs.begin());
        return input;
    }
};

// A dialog attached to a port's transfer record, removed again afterwards.
class DialogOnPort : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 17;
    void SetUp() override { Attach(kTransmissionTemplate); }
    // The transfer table outlives the test, so the dialog pointer and the abort request are
    // cleared here and cannot reach the next test on this port.
    void TearDown() override {
        DialogDestroy(dialog_);
        record().dialog.store(nullptr);
        record().abortRequest.store(0);
        QVnetmSetDialogHandler(nullptr, nullptr);
    }
    // Creating the dialog is not enough: a press finds its transfer through the dialog pointer
    // stored in the record, so both are linked here and a stale request is cleared.
    void Attach(int32_t templ) {
        dialog_ = DialogCreate(templ, kPort);
        ASSERT_NE(dialog_, nullptr);
        record().dialog.store(dialog_);
        record().abortRequest.store(0);
    }
    NetmTransfer& record() { return *TransferAt(kPort); }
    TransferDialog* dialog_ = nullptr;
};

TEST_F(DialogOnPort, AbortButtonAndEscSetTheAbortRequest) {
    EXPECT_EQ(TransferDialogProc(dialog_, kWmCommand, 2, 0), 1);
    EXPECT_EQ(record().abortRequest.load(), 1);
    // Cleared between the three ways of pressing, so that each has to set the request by itself.
    record().abortRequest.store(0);
    DialogPress(dialog_, QVNETM_DIALOG_PRESS_ESC);
    EXPECT_EQ(record().abortRequest.load(), 1);
    record().abortRequest.store(0);
    DialogPress(dialog_, QVNETM_DIALOG_PRESS_ABORT);
    EXPECT_EQ(record().abortRequest.load(), 1);
}

TEST_F(DialogOnPort, OtherMessagesLeaveTheTransferAlone) {
    EXPECT_EQ(TransferDialogProc(dialog_, kWmInitDialog, 0, 0), 1);
    // Only wParam exactly 2: a notification code in the high word is not the button.
    EXPECT_EQ(TransferDialogProc(dialog_, kWmCommand, 0x10002, 0), 0);
    EXPECT_EQ(TransferDialogProc(dialog_, kWmCommand, 1, 0), 0);
    // A raw key message for Esc is not acted on; the key counts when it comes through DialogPress.
    EXPECT_EQ(TransferDialogProc(dialog_, 0x0100 /* WM_KEYDOWN */, 0x1B, 0), 0);
    EXPECT_EQ(record().abortRequest.load(), 0);
    // Another port's record is never touched.
    EXPECT_EQ(TransferAt(kPort + 1)->abortRequest.load(), 0);
}

TEST_F(DialogOnPort, ButtonOfADialogWithoutTransferIsStillHandled) {
    // With the link removed the message still counts as handled, but there is no transfer to mark,
    // so the request stays 0.
    record().dialog.store(nullptr);
    EXPECT_EQ(TransferDialogProc(dialog_, kWmCommand, 2, 0), 1);
    EXPECT_EQ(record().abortRequest.load(), 0);
}

TEST_F(DialogOnPort, HandlerSeesWhatTheDialogShowsAndCanPressEsc) {
    // The dialog made by SetUp goes first, since a port takes one dialog at a time and the
    // recorder has to see the creation of its own.
    DialogDestroy(dialog_);
    Recorder recorder;
    // The first pump gets no input and the second gets Esc, which separates the two checks of
    // abortRequest below.
    recorder.inputs = {QVNETM_DIALOG_NO_INPUT, QVNETM_DIALOG_PRESS_ESC};
    ASSERT_EQ(QVnetmSetDialogHandler(&Recorder::Handle, &recorder), 0);
    Attach(kReceptionTemplate);
    DialogSetTitle(dialog_, TransferTitle(kFileFromTerminal));
    DialogSetNumber(dialog_, 1000, 7);
    // The largest 32-bit value shows that numbers are written unsigned; a signed conversion would
    // give -1.
    DialogSetNumber(dialog_, 1001, 4294967295u);
    DialogSetNumber(dialog_, 1004, 3);  // not a control of this template
    DialogShow(dialog_);
    DialogPumpMessages(dialog_);  // nothing waiting
    EXPECT_EQ(record().abortRequest.load(), 0);
    DialogPumpMessages(dialog_);  // Esc
    EXPECT_EQ(record().abortRequest.load(), 1);
    EXPECT_STREQ(DialogText(dialog_, 1000), "7");
    EXPECT_STREQ(DialogText(dialog_, 1001), "4294967295");
    // Control 0 stands for the title of the dialog.
    EXPECT_STREQ(DialogText(dialog_, 0), "Recep\xE7\xE3o de Arquivo");
    EXPECT_EQ(DialogText(dialog_, 1004), nullptr);
    EXPECT_TRUE(DialogVisible(dialog_));
    DialogDestroy(dialog_);
    EXPECT_EQ(DialogText(dialog_, 1000), nullptr);

    std::vector<std::string> seen;
    for (const Recorded& e : recorder.events) {
        EXPECT_EQ(e.templateId, 101);
        EXPECT_EQ(e.port, kPort);
        // Each event becomes kind:control:text, so a mismatch prints as a readable list.
        seen.push_back(std::to_string(e.kind) + ":" + std::to_string(e.control) + ":" + e.text);
    }
    // The number for control 1004 leaves no event. The first pump asks once; the second gets Esc
    // and asks again until nothing is left, which makes three events of kind 4.
    const std::vector<std::string> expected = {"1:0:",     "2:0:Recep\xE7\xE3o de Arquivo",
                                               "2:1000:7", "2:1001:4294967295",
                                               "3:0:",     "4:0:",
                                               "4:0:",     "4:0:",
                                               "5:0:"};
    EXPECT_EQ(seen, expected);
}

TEST_F(DialogOnPort, WithoutHandlerTheModelStillWorks) {
    // Before any number is set, the title and the controls show the texts of the template.
    EXPECT_STREQ(DialogText(dialog_, 0), "Transmiss\xE3o de Arquivo/Programa");
    EXPECT_STREQ(DialogText(dialog_, 1002), "Static");
    DialogSetNumber(dialog_, 1002, 12);
    EXPECT_STREQ(DialogText(dialog_, 1002), "12");
    DialogPumpMessages(dialog_);
    EXPECT_EQ(record().abortRequest.load(), 0);
    // One dialog per port.
    EXPECT_EQ(DialogCreate(kReceptionTemplate, kPort), nullptr);
    // 384 is outside the range of ports. Below, 100 is no template, and the port used there is
    // free, so the template alone causes the refusal.
    EXPECT_EQ(DialogCreate(kReceptionTemplate, 384), nullptr);
    EXPECT_EQ(DialogCreate(100, kPort + 1), nullptr);
}

}  // namespace
}  // namespace dirir

namespace dirir {
namespace {

// The Windows resource script and the model describe the same dialogs.
TEST(TransferDialog, ResourceScriptMatchesTheModel) {
    std::ifstream in(std::string(DIRIR_SOURCE_DIR) + "/src/transfer/dialogs.rc");
    // Stops at once if the script cannot be opened, instead of comparing the model with an empty
    // text.
    ASSERT_TRUE(in) << "src/transfer/dialogs.rc";
    std::string model, script, line;
    // UTF-8 of a template text (the templates' characters are all below 0x800).
    auto utf8 = [](const char16_t* s) {
        std::string out;
        for (; *s; ++s) {
            if (*s < 0x80) {
                out += char(*s);
            } else {
                // Two-byte form: U+00E3 gives C0|03 = C3 and then 80|23 = A3.
                out += char(0xC0 | (*s >> 6));
                out += char(0x80 | (*s & 0x3F));
            }
        }
        return out;
    };
    // Both texts are built in order, so the script has to list dialog 101 before 102 and the
    // controls in template order.
    for (int32_t id : {101, 102}) {
        const DialogTemplate* t = FindDialogTemplate(id);
        // Gives one heading line for each dialog, such as 101 172x76 and the quoted caption,
        // followed by one line for each control.
        model += std::to_string(id) + " " + std::to_string(t->cx) + "x" + std::to_string(t->cy) +
                 " \"" + utf8(t->caption) + "\"\n";
        for (int32_t i = 0; i < t->controlCount; ++i) {
            const DialogControlTemplate& c = t->controls[i];
            const char* kind = c.cls == ControlClass::kButton ? "PUSHBUTTON"
                               : (c.style & 0xF) == kSsRight  ? "RTEXT"
                                                              : "LTEXT";
            model += std::string(kind) + " \"" + utf8(c.text) + "\" " + std::to_string(c.id) + " " +
                     std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.cx) +
                     " " + std::to_string(c.cy) + "\n";
        }
    }
    std::string caption;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "CAPTION") {
            // Taken from the first quote to the end of the line and kept until the FONT line,
            // where the heading is completed.
            caption = line.substr(line.find('"'));
        } else if (line.find(" DIALOG ") != std::string::npos) {
            int x, y, cx, cy;
            char comma;
            std::string dialog;
            // The comma variable swallows the separators between the four numbers. The position x,
            // y is read only to get past it and is not compared.
            words >> dialog >> x >> comma >> y >> comma >> cx >> comma >> cy;
            script += first + " " + std::to_string(cx) + "x" + std::to_string(cy);
        } else if (first == "FONT") {
            EXPECT_EQ(line, "FONT 8, \"MS Sans Serif\"");
            // Ends the heading begun at the DIALOG line, so CAPTION has to come before FONT in the
            // script.
            script += " " + caption + "\n";
        } else if (first == "PUSHBUTTON" || first == "LTEXT" || first == "RTEXT") {
            // The text is what stands between the first two quotes, so an escaped quote inside it
            // would cut it short.
            const size_t open = line.find('"'), close = line.find('"', open + 1);
            std::string rest = line.substr(close + 1);
            // With the commas turned into spaces, a rest such as ", -1, 23, 15, 70, 10" reads as
            // five plain numbers; whatever follows them is ignored.
            for (char& ch : rest)
                if (ch == ',') ch = ' ';
            std::istringstream numbers(rest);
            int id, x, y, cx, cy;
            numbers >> id >> x >> y >> cx >> cy;
            script += first + " " + line.substr(open, close - open + 1) + " " + std::to_string(id) +
                      " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(cx) +
                      " " + std::to_string(cy) + "\n";
        } else if (first == "STYLE") {
            // Compared as text, so the spelling and the order of the flags count as well as their
            // value.
            EXPECT_EQ(line,
                      "STYLE DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU");
        }
    }
    EXPECT_EQ(script, model);
}

}  // namespace
}  // namespace dirir
