// The error window: one message the operator can act on, closed with OK. It never ends the
// program; the caller decides what the error means (the link disables itself, a save stops).
#pragma once

void error_window(const char* message);
