#include "theme.hpp"
