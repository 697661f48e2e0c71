// The conditions editor: add, enable, reorder and delete the cancellation conditions.
#pragma once

#include "conditions/ConditionList.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

class SetCasesFrm : public wxFrame {
public:
    SetCasesFrm(wxWindow* parent, wxWindowID id = 1, const wxString& title = "Set Cancellation Cases",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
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

    wxMessageDialog* dlgInvalidUrl;
    wxButton* butDown;
    wxButton* butUp;
    wxButton* butDeleteCondition;
    wxCheckListBox* listBoxDelay;
    wxStaticText* lblCancelText;
    wxStaticText* lblMin;
    wxStaticText* lblHr;
    wxButton* butSet;
    wxTextCtrl* txtDelay;
    wxCheckBox* checkCancel;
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

    // Row r of listBoxDelay shows the stored condition m_rows[r].index.
    std::vector<ConditionRow> m_rows;
    // Says which other input "Set" refused, and why.
    wxMessageDialog* m_dlgRefused = nullptr;
    wxMessageDialog* m_showingBox = nullptr;

    wxDECLARE_EVENT_TABLE();
};
