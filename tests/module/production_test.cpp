#include "job_fixture.h"
