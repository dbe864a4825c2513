//
// <% CompName %>
//

#include "sedona.h"

