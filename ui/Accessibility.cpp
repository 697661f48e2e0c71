// SPDX-License-Identifier: GPL-3.0-or-later
// Accessible names through ATK on the controls' GTK widgets.
#include "ui/Accessibility.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace {

#ifdef __WXGTK__
// The GTK headers are not part of the build, so the few functions needed are looked up in the
// toolkit the program already runs on.
struct Atk {
    using GetAccessible = void* (*)(void* widget);
    using SetName = void (*)(void* accessible, const char* name);
    using GetName = const char* (*)(void* accessible);
    using GetType = unsigned long (*)();
    using IsA = int (*)(void* instance, unsigned long type);
    using GetChild = void* (*)(void* bin);

    GetAccessible getAccessible = reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    SetName setName = reinterpret_cast<SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    GetName getName = reinterpret_cast<GetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    GetType scrolledWindowType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
    IsA isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    GetChild binChild = reinterpret_cast<GetChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));

    bool usable() const { return getAccessible && setName && getName && scrolledWindowType && isA && binChild; }

    // The widget inside a scrolled pane (the text view, the tree view), or null.
    void* innerView(void* widget) const { return isA(widget, scrolledWindowType()) ? binChild(widget) : nullptr; }
};

const Atk& atk()
{
    static const Atk functions;
    return functions;
}
#endif

} // namespace

void setAccessibleName(wxWindow* control, const wxString& name)
{
#ifdef __WXGTK__
    const Atk& a = atk();
    void* widget = control->GetHandle();
    if (!a.usable() || !widget)
        return;
    const wxScopedCharBuffer utf8 = name.utf8_str();
    a.setName(a.getAccessible(widget), utf8.data());
    if (void* view = a.innerView(widget))
        a.setName(a.getAccessible(view), utf8.data());
#else
    (void)control;
    (void)name;
#endif
}

wxString accessibleName(wxWindow* control)
{
#ifdef __WXGTK__
    const Atk& a = atk();
    void* widget = control->GetHandle();
    if (!a.usable() || !widget)
        return wxString();
    if (void* view = a.innerView(widget))
        widget = view;
    const char* name = a.getName(a.getAccessible(widget));
    return name ? wxString::FromUTF8(name) : wxString();
#else
    (void)control;
    return wxString();
#endif
}
