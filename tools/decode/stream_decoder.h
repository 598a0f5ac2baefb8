// Placeholder: the stream decoder is being written.
#pragma once
