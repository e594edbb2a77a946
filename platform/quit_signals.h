#pragma once

namespace kv {

/// Makes SIGTERM and SIGHUP (the system shutting down, the session ending) quit the application's
/// event loop the ordinary way, as closing the window does, so that everything that runs at quit
/// (writing queued changes) still runs. The signal handler only writes a byte to a socket; the
/// quit happens on the event loop. Call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace kv
