#pragma once

#include "FakeEvernote.h"

#include <string>
#include <vector>

struct TSampleAccount {
    int32_t UserId = 0;
    std::string Username;
    std::string Shard;
    std::string Token;
};

// Fills the fake with the sandbox's sample data: two users with stacks, tags, a shared
// notebook linked into the first user's account, a few dozen notes with images and
// attachments, and some notes in the trash. Returns the users with their tokens.
std::vector<TSampleAccount> FillSampleData(TFakeEvernote &AFake);
