#pragma once

namespace quorvane {

// The program entry: builds the shared state and the board, starts the start-up loader and
// runs the event loop until the window is closed. Returns only when the board could not be
// built (non-zero status); a normal close ends the process at once with status 0.
int ejecutar_programa(int argc, char** argv);

}  // namespace quorvane
