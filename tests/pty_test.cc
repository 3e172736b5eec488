// Placeholder: the pseudo-terminal tests are being written.
#include <gtest/gtest.h>
