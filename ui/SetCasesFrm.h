// SPDX-License-Identifier: GPL-3.0-or-later
// The conditions editor: add, enable, reorder and delete the cancellation conditions.
#pragma once

#include "conditions/ConditionList.h"

#include <wx/activityindicator.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

class CheckRunner;
struct CheckAnswer;

class SetCasesFrm : public wxFrame {
public:
    SetCasesFrm(wxWindow* parent, wxWindowID id = 1, const wxString& title = "Set Cancellation Cases",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX,
                const wxString& checkProgram = wxString()); // empty: the installed check program
    ~SetCasesFrm() override;

    void CreateGUIControls();
    void updateList();

    void SetCasesFrmClose(wxCloseEvent& event);
    void butSetClick(wxCommandEvent& event);
    void listBoxDelayCheckListBox(wxCommandEvent& event);
    void checkCancelClick(wxCommandEvent& event);
    void butDeleteConditionClick(wxCommandEvent& event);
    void butUpClick(wxCommandEvent& event);
    void butDownClick(wxCommandEvent& event);
    // "Check Now" and a double-click on a row: checks the selected condition alone, in the
    // background, and shows the answer under the list. The alarm is not touched.
    void butCheckNowClick(wxCommandEvent& event);
    void listBoxDelayDoubleClick(wxCommandEvent& event);
    // Escape closes the editor.
    void OnCharHook(wxKeyEvent& event);
    // Whether a "Check Now" is under way.
    bool checking() const;

    wxMessageDialog* dlgInvalidUrl;
    wxButton* butDown;
    wxButton* butUp;
    wxButton* butDeleteCondition;
    wxButton* butCheckNow;
    wxActivityIndicator* busyCheck;
    wxTextCtrl* txtAnswer;
    wxCheckListBox* listBoxDelay;
    wxStaticText* lblCancelText;
    wxStaticText* lblMin;
    wxStaticText* lblHr;
    wxButton* butSet;
    wxTextCtrl* txtDelay;
    wxCheckBox* checkCancel;
    // "Ignore case, spaces and punctuation": the search of the condition "Set" adds; ticked at first.
    wxCheckBox* checkLoose;
    wxSpinCtrl* spinMin;
    wxSpinCtrl* spinHr;
    wxStaticText* lblUrl;
    wxTextCtrl* txtUrl;
    wxPanel* panelCases;

private:
    // The selected row, or wxNOT_FOUND when none (or one that m_rows does not know).
    int selectedRow() const;
    // Selects the row that shows stored condition `index`, if there is one.
    void selectRowOf(int index);
    // Shows dlgInvalidUrl or, with `message`, the box that says what else to fix.
    void showRefusal(wxMessageDialog* box, const wxString& message = wxString());
    void checkSelected();
    void checkEnded();

    // The "Check Now" of the selected condition; ended when the editor closes.
    std::unique_ptr<CheckRunner> m_check;
    wxString m_checkProgram;
    CancellationCondition m_checked{false, 0, 0, wxString(), wxString()};
    bool m_answered = false;
    wxString m_checkProblems; // what went wrong when no answer comes

    // Row r of listBoxDelay shows the stored condition m_rows[r].index.
    std::vector<ConditionRow> m_rows;
    // Says which other input "Set" refused, and why.
    wxMessageDialog* m_dlgRefused = nullptr;
    wxMessageDialog* m_showingBox = nullptr;

    wxDECLARE_EVENT_TABLE();
};
