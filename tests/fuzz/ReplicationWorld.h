#pragma once

#include "net/ReplicationTestSupport.h"

// What the replication fuzz target and its seed writer share with the replication tests: the
// game's part database from the source tree's data folder, and one class of interactive part
// (of the logic gate's network class) with a byte of data per joint, so that update blocks
// carry class data in their link lists.
using FuzzLogicController = repltest::TestLogic;
using ReplicationClasses = repltest::PartDatabase;
