// The application object.
#pragma once

#include <wx/app.h>

class BelfrostFrmApp : public wxApp {
public:
    ~BelfrostFrmApp() override = default;
    bool OnInit() override;
    int OnExit() override;
};
