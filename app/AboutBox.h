// CAboutBox: the About box, dialog template 100. It shows its template unchanged: it binds no
// control, and OK and Cancel end it through the base class.
#pragma once

#include "platform/Dialog.h"
#include "res/Resource.h"

class CAboutBox : public platform::CDialog {
public:
    CAboutBox() : CDialog(res::IDD_ABOUTBOX) {}
};
