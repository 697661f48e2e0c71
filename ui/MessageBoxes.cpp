// SPDX-License-Identifier: GPL-3.0-or-later
// The one toolkit-specific way to end a showing message box.
#include "ui/MessageBoxes.h"

#include <wx/msgdlg.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

void endShowingMessageBox(wxMessageDialog* dialog)
{
#ifdef __WXGTK__
    // The GTK headers are not part of the build, so the one function needed is looked up in the
    // loaded library. The box's GtkWidget exists only while it shows.
    using ResponseFunction = void (*)(void* gtkDialog, int responseId);
    const int kGtkResponseCancel = -6;
    static const auto respond = reinterpret_cast<ResponseFunction>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (void* widget = dialog->GetHandle(); widget && respond)
        respond(widget, kGtkResponseCancel);
#else
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
#endif
}
