#pragma once
#include "kitbox.h"
