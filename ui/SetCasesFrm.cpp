// SPDX-License-Identifier: GPL-3.0-or-later
// The conditions editor: its controls, its layout per toolkit and its thin handlers over ConditionList.
#include "ui/SetCasesFrm.h"

#include "ui/MessageBoxes.h"

#include "alarm/AlarmLogic.h"
#include "alarm/CheckRunner.h"
#include "text/PhraseMatch.h"
#include "web/AddressCheck.h"
#include "resources/Icons.h"
#include "ui/BelfrostFrm.h"
#include "ui/Geometry.h"
#include "ui/KeyboardAccess.h"
#include "ui/ToolkitStyle.h"

#include <wx/gbsizer.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <initializer_list>

enum {
    ID_PANELCASES = 1001,
    ID_BUTSET = 1002,
    ID_SPINHR = 1003,
    ID_SPINMIN = 1004,
    ID_TXTDELAY = 1005,
    ID_LBLHR = 1007,
    ID_LBLMIN = 1008,
    ID_LBLCANCELTEXT = 1009,
    ID_TXTURL = 1010,
    ID_LISTBOXDELAY = 1016,
    ID_CHECKCANCEL = 1017,
    ID_LBLURL = 1018,
    ID_BUTDELETECONDITION = 1019,
    ID_BUTUP = 1020,
    ID_BUTDOWN = 1021,
    ID_BUTCHECKNOW = 1022,
    ID_BUSYCHECK = 1023,
    ID_TXTANSWER = 1024,
    ID_CHECKLOOSE = 1025,
};

// How long "Check Now" may take: one fetch, which gives up after 20 s.
constexpr double kCheckNowBudgetSeconds = 30.0;

// clang-format off
wxBEGIN_EVENT_TABLE(SetCasesFrm, wxFrame)
    EVT_CLOSE(SetCasesFrm::SetCasesFrmClose)
    EVT_BUTTON(ID_BUTDOWN, SetCasesFrm::butDownClick)
    EVT_BUTTON(ID_BUTUP, SetCasesFrm::butUpClick)
    EVT_BUTTON(ID_BUTDELETECONDITION, SetCasesFrm::butDeleteConditionClick)
    EVT_CHECKLISTBOX(ID_LISTBOXDELAY, SetCasesFrm::listBoxDelayCheckListBox)
    EVT_BUTTON(ID_BUTSET, SetCasesFrm::butSetClick)
    EVT_CHECKBOX(ID_CHECKCANCEL, SetCasesFrm::checkCancelClick)
    EVT_BUTTON(ID_BUTCHECKNOW, SetCasesFrm::butCheckNowClick)
    EVT_LISTBOX_DCLICK(ID_LISTBOXDELAY, SetCasesFrm::listBoxDelayDoubleClick)
    EVT_CHAR_HOOK(SetCasesFrm::OnCharHook)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// The controls need more room than the built pixels give (under GTK the spins lose their -/+
// buttons and the text boxes are cut; Windows' fonts cut captions): the same arrangement with
// sizers, each control grown to its natural size. The list and the answer of "Check Now" grow
// with the window.
void fitEditorLayout(SetCasesFrm* f)
{
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             f->txtUrl, f->lblUrl, f->spinHr, f->spinMin, f->checkCancel, f->txtDelay, f->checkLoose, f->butSet,
             f->lblHr, f->lblMin, f->lblCancelText, f->butDeleteCondition, f->butUp, f->butDown, f->butCheckNow})
        growToNaturalSize(w);
    // Before the window is shown a text box reports less height than GTK's entry needs; a spin control
    // is an entry with buttons, and the height it reports is right for both.
    for (wxTextCtrl* text : {f->txtUrl, f->txtDelay}) {
        const wxSize min = text->GetMinSize();
        text->SetMinSize(wxSize(min.x, std::max(min.y, f->spinHr->GetMinSize().y)));
    }
    // Long rows are cut at the edge of the list, as in the fixed layout, rather than widen the window.
    f->listBoxDelay->SetMinSize(f->listBoxDelay->GetSize());

    // Captions over the inputs; under them the check box of each (the delay's under the spins, the
    // search's under the phrase), and "Set" at the right end of the line below.
    auto* inputs = new wxGridBagSizer(4, 8);
    inputs->Add(f->lblUrl, wxGBPosition(0, 0));
    inputs->Add(f->lblHr, wxGBPosition(0, 1));
    inputs->Add(f->lblMin, wxGBPosition(0, 2));
    inputs->Add(f->lblCancelText, wxGBPosition(0, 3), wxDefaultSpan, wxLEFT, 8);
    inputs->Add(f->txtUrl, wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    inputs->Add(f->spinHr, wxGBPosition(1, 1), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    inputs->Add(f->spinMin, wxGBPosition(1, 2), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    // The phrase box as wide as the check box under it.
    inputs->Add(f->txtDelay, wxGBPosition(1, 3), wxDefaultSpan, wxEXPAND | wxLEFT, 8);
    inputs->Add(f->checkCancel, wxGBPosition(2, 1), wxGBSpan(1, 2), wxALIGN_CENTER_VERTICAL);
    inputs->Add(f->checkLoose, wxGBPosition(2, 3), wxDefaultSpan, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
    inputs->Add(f->butSet, wxGBPosition(3, 3), wxDefaultSpan, wxALIGN_RIGHT);

    // The list with "Up" and "Down" to its right, "Check Now" and "Delete Condition" under its
    // ends, and the answer of "Check Now" under them.
    auto* moves = new wxBoxSizer(wxVERTICAL);
    moves->Add(f->butUp, 0, wxEXPAND | wxBOTTOM, 7);
    moves->Add(f->butDown, 0, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(f->butCheckNow, 0, wxALIGN_CENTER_VERTICAL);
    buttons->Add(f->busyCheck, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 7);
    buttons->AddStretchSpacer();
    buttons->Add(f->butDeleteCondition, 0, wxALIGN_CENTER_VERTICAL);
    f->txtAnswer->SetMinSize(wxSize(-1, f->txtAnswer->GetSize().y));
    auto* list = new wxGridBagSizer(7, 7);
    list->Add(f->listBoxDelay, wxGBPosition(0, 0), wxDefaultSpan, wxEXPAND);
    list->Add(moves, wxGBPosition(0, 1), wxDefaultSpan, wxTOP, 24);
    list->Add(buttons, wxGBPosition(1, 0), wxDefaultSpan, wxEXPAND);
    list->Add(f->txtAnswer, wxGBPosition(2, 0), wxGBSpan(1, 2), wxEXPAND);
    list->AddGrowableCol(0);
    list->AddGrowableRow(0, 1);
    list->AddGrowableRow(2, 2);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(inputs, 0, wxLEFT | wxRIGHT | wxTOP, 24);
    all->AddSpacer(10);
    all->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 24);
    fixFrameToSizer(f, f->panelCases, all, FrameResize::Grow);
}

} // namespace

SetCasesFrm::SetCasesFrm(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style, const wxString& checkProgram)
    : wxFrame(parent, id, title, pos, size, style), m_checkProgram(checkProgram)
{
    useRegularSpinButtonIcons();
    CreateGUIControls();
}

SetCasesFrm::~SetCasesFrm()
{
    // The message boxes are not our children, so they are ours to delete, except the one that
    // shows: its ShowModal is still on the stack and returns once the box has ended.
    for (wxMessageDialog* box : {dlgInvalidUrl, m_dlgRefused}) {
        if (box == m_showingBox)
            endShowingMessageBox(box);
        else
            delete box;
    }
}

void SetCasesFrm::CreateGUIControls()
{
    panelCases = new wxPanel(this, ID_PANELCASES, wxPoint(0, 0), wxSize(568, 527), wxNO_BORDER | wxTAB_TRAVERSAL);

    txtUrl = new wxTextCtrl(panelCases, ID_TXTURL, "http://", wxPoint(40, 64), wxSize(176, 21), 0, wxDefaultValidator,
                            "txtUrl");
    lblUrl = new wxStaticText(panelCases, ID_LBLURL, _("URL"), wxPoint(40, 40), wxSize(26, 17), 0, "lblUrl");
    spinHr = new wxSpinCtrl(panelCases, ID_SPINHR, "0", wxPoint(224, 64), wxSize(48, 22), wxSP_ARROW_KEYS, 0, 24, 0);
    spinMin = new wxSpinCtrl(panelCases, ID_SPINMIN, "0", wxPoint(280, 64), wxSize(48, 22), wxSP_ARROW_KEYS, 0, 59, 0);
    checkCancel = new wxCheckBox(panelCases, ID_CHECKCANCEL, _("Complelete Cancellation"), wxPoint(224, 88),
                                 wxSize(137, 25), 0, wxDefaultValidator, "checkCancel");
    checkCancel->SetValue(false);
    txtDelay = new wxTextCtrl(panelCases, ID_TXTDELAY, "", wxPoint(344, 64), wxSize(176, 21), 0, wxDefaultValidator,
                              "txtDelay");
    // A new condition finds its phrase as a reader sees it: pages change capitals, dashes and spaces.
    checkLoose = new wxCheckBox(panelCases, ID_CHECKLOOSE, _("Ignore case, spaces and punctuation"), wxPoint(344, 88),
                                wxSize(176, 25), 0, wxDefaultValidator, "checkLoose");
    checkLoose->SetValue(true);
    butSet =
        new wxButton(panelCases, ID_BUTSET, _("Set"), wxPoint(480, 88), wxSize(40, 25), 0, wxDefaultValidator, "butSet");
    lblHr = new wxStaticText(panelCases, ID_LBLHR, _("Hour"), wxPoint(224, 40), wxSize(27, 17), 0, "lblHr");
    lblMin = new wxStaticText(panelCases, ID_LBLMIN, _("Minute"), wxPoint(280, 40), wxSize(36, 17), 0, "lblMin");
    lblCancelText = new wxStaticText(panelCases, ID_LBLCANCELTEXT, _("Cancellation Text"), wxPoint(344, 40),
                                     wxSize(86, 17), 0, "lblCancelText");
    listBoxDelay = new wxCheckListBox(panelCases, ID_LISTBOXDELAY, wxPoint(40, 120), wxSize(449, 113), wxArrayString(),
                                      wxLB_SINGLE, wxDefaultValidator, "listBoxDelay");
    butDeleteCondition = new wxButton(panelCases, ID_BUTDELETECONDITION, _("Delete Condition"), wxPoint(408, 240),
                                      wxSize(113, 25), 0, wxDefaultValidator, "butDeleteCondition");
    butCheckNow = new wxButton(panelCases, ID_BUTCHECKNOW, _("Check Now"), wxPoint(40, 240), wxSize(100, 25), 0,
                               wxDefaultValidator, "butCheckNow");
    busyCheck = new wxActivityIndicator(panelCases, ID_BUSYCHECK, wxPoint(147, 242), wxSize(21, 21), 0, "busyCheck");
    busyCheck->Hide();
    txtAnswer = new wxTextCtrl(panelCases, ID_TXTANSWER,
                               _("Select a condition and click \"Check Now\" (or double-click it) to see what its "
                                 "page says now."),
                               wxPoint(40, 272), wxSize(497, 240), wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP,
                               wxDefaultValidator, "txtAnswer");
    butUp = new wxButton(panelCases, ID_BUTUP, _("Up"), wxPoint(496, 144), wxSize(41, 25), 0, wxDefaultValidator, "butUp");
    butDown = new wxButton(panelCases, ID_BUTDOWN, _("Down"), wxPoint(496, 176), wxSize(43, 25), 0, wxDefaultValidator,
                           "butDown");

    dlgInvalidUrl = new wxMessageDialog(this, _("Error: Invalid URL"), _("Invalid URL"), wxICON_ERROR);
    dlgInvalidUrl->SetExtendedMessage(_("The URL must start with http:// or https:// and name the site, for "
                                        "example http://www.example.com/closings"));
    m_dlgRefused = new wxMessageDialog(this, wxString(), _("Condition Not Added"), wxICON_WARNING);
    // A box built before its parent is shown takes the active window (the main window) as its parent
    // instead, and showing it would then raise the main window over the editor.
    dlgInvalidUrl->SetParent(this);
    m_dlgRefused->SetParent(this);

    SetSize(8, 8, 576, 561);
    SetTitle(_("Cancellation Conditions"));
    fitEditorLayout(this);
    prepareEditorForKeyboard(this);
    Centre(wxBOTH);
    SetIcon(wxIcon(setCasesFrmXpm()));

    updateList();

    txtUrl->SetFocus();
    txtUrl->SetSelection(txtUrl->GetLastPosition(), txtUrl->GetLastPosition());
}

void SetCasesFrm::updateList()
{
    m_rows = conditionRows(*config);
    listBoxDelay->Clear();
    for (size_t r = 0; r < m_rows.size(); ++r) {
        listBoxDelay->Append(m_rows[r].description);
        listBoxDelay->Check(static_cast<unsigned>(r), m_rows[r].enabled);
    }
}

int SetCasesFrm::selectedRow() const
{
    const int s = listBoxDelay->GetSelection();
    return s >= 0 && static_cast<size_t>(s) < m_rows.size() ? s : wxNOT_FOUND;
}

void SetCasesFrm::selectRowOf(int index)
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].index == index)
            listBoxDelay->SetSelection(static_cast<int>(r));
    }
}

void SetCasesFrm::SetCasesFrmClose(wxCloseEvent& WXUNUSED(event))
{
    // A check under way ends with the editor.
    if (m_check)
        m_check->cancel();
    setCasesFrmOpen = false;
    Destroy();
}

void SetCasesFrm::OnCharHook(wxKeyEvent& event)
{
    // Escape closes the editor as its close box does; what is typed is stored only by "Set".
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        Close();
        return;
    }
    event.Skip();
}

void SetCasesFrm::butSetClick(wxCommandEvent& WXUNUSED(event))
{
    // Checked in this order; the first input refused is named, and nothing is stored.
    const wxString phrase = txtDelay->GetValue();
    if (phrase.empty()) {
        showRefusal(m_dlgRefused, _("Type the Cancellation Text: the words to look for on the page."));
        return;
    }
    const MatchMode match = checkLoose->GetValue() ? MatchMode::Loose : MatchMode::Exact;
    if (match == MatchMode::Loose && !phraseHasWords(phrase)) {
        showRefusal(m_dlgRefused, _("The Cancellation Text has no words: ignoring case, spaces and punctuation, "
                                    "nothing is left of it to look for. Type a word of the page, or untick "
                                    "\"Ignore case, spaces and punctuation\"."));
        return;
    }
    const int hr = spinHr->GetValue();
    const int min = spinMin->GetValue();
    if (hr < 0 || hr > 23 || min < 0 || min > 59) {
        showRefusal(m_dlgRefused, _("The delay can be at most 23 hours 59 minutes: set Hour to 23 or less."));
        return;
    }
    wxString address = txtUrl->GetValue();
    address.Trim(true).Trim(false);
    if (address.empty()) {
        showRefusal(m_dlgRefused, _("Type the URL of the page to check, starting with http:// or https://."));
        return;
    }
    if (!isFetchableAddress(address)) {
        showRefusal(dlgInvalidUrl);
        return;
    }

    // The condition that was selected stays selected; the new one becomes the top row.
    const int selected = selectedRow();
    const int selectedIndex = selected == wxNOT_FOUND ? -1 : m_rows[selected].index;
    appendCondition(*config, CancellationCondition(checkCancel->GetValue(), hr, min, phrase, address, match));
    updateList();
    selectRowOf(selectedIndex);
}

void SetCasesFrm::showRefusal(wxMessageDialog* box, const wxString& message)
{
    if (!message.empty())
        box->SetMessage(message);
    // The program may end while the box is up, destroying this window (whose destructor ends the
    // box): after ShowModal nothing of this window may be touched unless it still exists.
    wxWeakRef<SetCasesFrm> alive(this);
    m_showingBox = box;
    box->ShowModal();
    if (alive)
        m_showingBox = nullptr;
}

void SetCasesFrm::listBoxDelayCheckListBox(wxCommandEvent& WXUNUSED(event))
{
    std::vector<bool> ticked;
    for (unsigned r = 0; r < listBoxDelay->GetCount(); ++r)
        ticked.push_back(listBoxDelay->IsChecked(r));
    setEnabledFlags(*config, m_rows, ticked);
}

void SetCasesFrm::checkCancelClick(wxCommandEvent& WXUNUSED(event))
{
    const bool cancelled = checkCancel->IsChecked();
    spinHr->Enable(!cancelled);
    spinMin->Enable(!cancelled);
}

void SetCasesFrm::butDeleteConditionClick(wxCommandEvent& WXUNUSED(event))
{
    const int s = selectedRow();
    if (s == wxNOT_FOUND)
        return;
    deleteCondition(*config, m_rows[s].index);
    updateList();
}

void SetCasesFrm::butUpClick(wxCommandEvent& WXUNUSED(event))
{
    const int s = selectedRow();
    if (s == wxNOT_FOUND || s == 0)
        return;
    const int target = m_rows[s - 1].index;
    swapConditions(*config, m_rows[s].index, target);
    updateList();
    selectRowOf(target); // row s - 1
}

void SetCasesFrm::butDownClick(wxCommandEvent& WXUNUSED(event))
{
    const int s = selectedRow();
    if (s == wxNOT_FOUND || static_cast<size_t>(s) + 1 >= m_rows.size())
        return;
    const int target = m_rows[s + 1].index;
    swapConditions(*config, m_rows[s].index, target);
    updateList();
    selectRowOf(target); // row s + 1
}

bool SetCasesFrm::checking() const
{
    return m_check && m_check->running();
}

void SetCasesFrm::butCheckNowClick(wxCommandEvent& WXUNUSED(event))
{
    checkSelected();
}

void SetCasesFrm::listBoxDelayDoubleClick(wxCommandEvent& WXUNUSED(event))
{
    checkSelected();
}

void SetCasesFrm::checkSelected()
{
    const int s = selectedRow();
    if (s == wxNOT_FOUND) {
        txtAnswer->ChangeValue(_("Select a condition in the list first, then click \"Check Now\"."));
        return;
    }
    if (!m_check) {
        CheckRunner::Callbacks callbacks;
        // The log lines repeat what the answer says; they are kept for a check that gives none.
        callbacks.log = [this](const wxString& text) { m_checkProblems += text; };
        callbacks.answer = [this](const CheckAnswer& answer) {
            m_answered = true;
            wxString text = describeAnswer(answer, m_checked.url, m_checked.text);
            if (answer.found) {
                ConditionRecord checked;
                checked.condition = m_checked;
                text += "\n" + describeVerdict(matchOf(checked));
            }
            txtAnswer->ChangeValue(text);
        };
        callbacks.finished = [this](const CheckResult&) { checkEnded(); };
        m_check = std::make_unique<CheckRunner>(std::move(callbacks), m_checkProgram);
    }
    m_checked = CancellationCondition(config, m_rows[s].index);
    m_answered = false;
    m_checkProblems.clear();
    // TRANSLATORS: Check Now's answer while the page is fetched: the page's address, then the phrase.
    txtAnswer->ChangeValue(wxString::Format(_("Checking %s for \"%s\"..."), m_checked.url, m_checked.text));
    butCheckNow->SetLabel(_("Checking..."));
    butCheckNow->Disable();
    busyCheck->Show();
    busyCheck->Start();
    panelCases->Layout();
    m_check->startDetail(m_checked, kCheckNowBudgetSeconds);
}

void SetCasesFrm::checkEnded()
{
    busyCheck->Stop();
    busyCheck->Hide();
    butCheckNow->SetLabel(_("Check Now"));
    butCheckNow->Enable();
    if (!m_answered) {
        wxString why = m_checkProblems;
        why.Trim(false);
        txtAnswer->ChangeValue(_("The check could not be made.") + "\n" + why);
    }
}
