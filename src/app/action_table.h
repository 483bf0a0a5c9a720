#pragma once

#include "ui/action_entry.h"  // ActionTable

namespace tessal::app {

class HubApp;

// Every action the interface reaches by key, bound to the application's job
// submitters, tools and GUI-thread calls. A job-submitting action answers
// false when the job runner refused it; the editor tools answer through
// their `done` callback, also when the runner refuses or drops the job.
ui::ActionTable build_action_table(HubApp& app);

}  // namespace tessal::app
