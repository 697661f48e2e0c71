// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whole, and replacing one so that a crash leaves its old or its new content. No GUI dependencies.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

// Reads the whole file; false with *error set (the system's words) when it cannot be read.
bool readWholeFile(const wxString& path, std::string* out, wxString* error);

// The file a save replaces: `path` itself, or the file its symbolic link points to.
wxString saveTarget(const wxString& path);

// The name of a temporary file beside `target`, different at every call.
using TemporaryName = std::function<wxString(const wxString& target)>;
// `target` + ".tmp-" + random letters and digits.
wxString randomTemporaryName(const wxString& target);

// Replaces the file at `path` (the file a symbolic link points to, so that the link stays one) with `data`:
// written to a new temporary file in the same folder, synced, then renamed over it. The temporary file is
// created only where no file or link of that name exists (another name is tried then); the file keeps its
// mode, and a new file gets 0600. False with *error set when the file was not replaced.
bool writeFileDurably(const wxString& path, const std::string& data, wxString* error,
                      const TemporaryName& temporaryName = randomTemporaryName);
