// SPDX-License-Identifier: GPL-3.0-or-later
// The windows for keyboard and screen-reader users: the order Tab visits the controls in, and the
// names a screen reader speaks where the toolkit has none.
#pragma once

#include <initializer_list>

class BelfrostFrm;
class SetCasesFrm;
class wxWindow;

// Tab visits the controls of one parent in reading order: the alarm's hour and minute, the repeat
// days, then "Set Alarm" and the rest, the log last. Names the time fields after their captions.
void prepareMainWindowForKeyboard(BelfrostFrm* frame);

// The editor: the new condition's inputs, each check box after the input it belongs to ("Complelete
// Cancellation" after the delay, the search's after the phrase), and "Set"; then the list, the
// buttons beside and under it in reading order, and the answer of "Check Now".
void prepareEditorForKeyboard(SetCasesFrm* editor);

// Puts the siblings `order` first among their parent's children, in that order: the order of the
// children is the order Tab visits them in (labels included, which a screen reader reads in the
// same order).
void setTabOrder(std::initializer_list<wxWindow*> order);
