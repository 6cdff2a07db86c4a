#pragma once

// The whole headless toolkit; see foundation.h for what it is.

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
