// SPDX-License-Identifier: GPL-3.0-or-later
// The one toolkit-specific way to load an icon from the icon theme.
#include "ui/ThemeIcon.h"

#include <wx/bitmap.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

wxIcon themeIcon(const wxString& name, int size)
{
    wxIcon icon;
#ifdef __WXGTK__
    // The GTK headers are not part of the build, so the two functions needed are looked up in the
    // loaded library. wxArtProvider reaches the theme only through its icon bundles, which assert
    // when the theme lacks the name, as it does for every run from a build tree.
    using DefaultThemeFunction = void* (*)();
    using LoadIconFunction = GdkPixbuf* (*)(void* theme, const char* name, int size, int flags, void** error);
    const int kGtkIconLookupForceSize = 1 << 4;
    static const auto defaultTheme =
        reinterpret_cast<DefaultThemeFunction>(dlsym(RTLD_DEFAULT, "gtk_icon_theme_get_default"));
    static const auto loadIcon = reinterpret_cast<LoadIconFunction>(dlsym(RTLD_DEFAULT, "gtk_icon_theme_load_icon"));
    void* theme = defaultTheme && loadIcon ? defaultTheme() : nullptr;
    GdkPixbuf* pixbuf = theme ? loadIcon(theme, name.utf8_str(), size, kGtkIconLookupForceSize, nullptr) : nullptr;
    if (pixbuf)
        icon.CopyFromBitmap(wxBitmap(pixbuf)); // the bitmap takes the pixbuf's reference
#else
    (void)name;
    (void)size;
#endif
    return icon;
}
