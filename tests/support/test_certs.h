#pragma once

// The tests reach the shared development server through their support folder.
#include "devserver/test_certs.h"
