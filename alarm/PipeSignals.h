// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that touches signals for the check runner.
#pragma once

// Makes writing to a pipe whose reader has gone return an error instead of ending the whole
// program. Does nothing where there is no such signal.
void ignoreBrokenPipes();
