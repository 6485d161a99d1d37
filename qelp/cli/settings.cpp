/*
 * Holds the process-wide settings and restores the same starting values on reset.
 */
#include "cli/settings.h"

qelp_settings settings = {default_block_size, 6, 0, 1, 0x01};

void settings_reset() { settings = qelp_settings{default_block_size, 6, 0, 1, 0x01}; }
