// SPDX-License-Identifier: GPL-3.0-or-later
// A style sheet of the program's own, laid over the GTK theme for the whole screen.
#include "ui/ToolkitStyle.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

void useRegularSpinButtonIcons()
{
#ifdef __WXGTK__
    static bool done = false;
    if (done)
        return;
    done = true;
    // The GTK headers are not part of the build, so the functions needed are looked up in the
    // toolkit the program already runs on.
    using NewProvider = void* (*)();
    using LoadData = int (*)(void* provider, const char* data, long length, void** error);
    using DefaultScreen = void* (*)();
    using AddProvider = void (*)(void* screen, void* provider, unsigned priority);
    using Unref = void (*)(void* object);
    const auto newProvider = reinterpret_cast<NewProvider>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    const auto loadData = reinterpret_cast<LoadData>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    const auto defaultScreen = reinterpret_cast<DefaultScreen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    const auto addProvider =
        reinterpret_cast<AddProvider>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
    const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!newProvider || !loadData || !defaultScreen || !addProvider || !unref)
        return;
    void* screen = defaultScreen();
    if (!screen)
        return;
    // The spin buttons' -/+ from the theme's regular icons; the check boxes' marks drawn by GTK
    // itself (themes give them as recoloured SVG images).
    static const char css[] = "spinbutton button { -gtk-icon-style: regular; }\n"
                              "check:checked, check:indeterminate, radio:checked, radio:indeterminate "
                              "{ -gtk-icon-source: builtin; }";
    void* provider = newProvider();
    if (loadData(provider, css, -1, nullptr))
        addProvider(screen, provider, 600); // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
    unref(provider);
#endif
}
