// Message dialogs: kinds, buttons (a set of TMsgDlgBtn bits) and answers.
#pragma once

#include <string>

namespace dms {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9, mbHelp = 1u << 10, mbClose = 1u << 11
};
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
    mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// A message dialog on a host with no one at its screen: it answers at once
// with the dialog's cancel button (No, else OK when it has no Cancel; as if
// Esc were pressed), writes the caption, text and answer to "logdialogo.txt"
// of the home folder and never waits.
int MostraMensagemDialogo(const std::string& texto, TMsgDlgType tipo, unsigned botoes);

}  // namespace dms
