/*
 * Defines the hook table, with every pointer null until it is installed.
 */
#include "state/screen_hooks.h"

ScreenHooks screen_hooks = {};
