/*
 * Defines the shared colour scheme, colour at first, and a zeroed layout.
 */
#include "state/layout.h"

ColourScheme scheme = COLOUR_SCHEME;
ScreenLayout layout;
