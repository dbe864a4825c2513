//
// <% CompName %>
//

#ifndef __<% CompName %>_H
#define __<% CompName %>_H

#include "sedona.h"

#endif
