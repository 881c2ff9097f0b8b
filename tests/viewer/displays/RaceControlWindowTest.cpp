// The Race Control pane's event text takes the width the other columns leave,
// at every size of the pane.
#include "RaceControlWindow.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <memory>

namespace circuitcast {
namespace {

TEST(RaceControlWindowTest, EventColumnTakesTheRemainingWidthAndFollowsResizes) {
  // A frame of its own: the pane is its only child and so fills it, as in a dock.
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "race control", wxDefaultPosition, wxSize(500, 300));
  auto* list = new RaceControlWindow(frame);
  const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
  auto othersWidth = [&] { return list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2); };

  for (const int width : {500, 900, 640, 1200}) {
    SCOPED_TRACE(width);
    list->SetSize(wxSize(width, 200));
    list->FitEventColumn();  // what a size event does; GTK may deliver the event only later
    EXPECT_EQ(list->GetColumnWidth(3), list->GetClientSize().x - othersWidth() - scrollBar);
    EXPECT_EQ(othersWidth() + list->GetColumnWidth(3) + scrollBar, list->GetClientSize().x) << "nothing cut, no gap";
  }
  // Narrower than the other columns: the text keeps a usable width and the list scrolls.
  list->SetSize(wxSize(150, 200));
  list->FitEventColumn();
  EXPECT_EQ(list->GetColumnWidth(3), list->FromDIP(RaceControlWindow::kMinEventWidth));

  // A real size event does the same.
  list->SetSize(wxSize(800, 200));
  wxSizeEvent resized(list->GetSize(), list->GetId());
  resized.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(resized);
  EXPECT_EQ(list->GetColumnWidth(3), list->GetClientSize().x - othersWidth() - scrollBar);
  frame->Destroy();
}

}  // namespace
}  // namespace circuitcast
