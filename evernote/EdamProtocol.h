#pragma once

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>

#include <memory>

// Longest list, set or map the service ever sends; its largest lists (tags, notebooks,
// search pages, a note's resources) stay far below it.
inline constexpr int kEdamContainerLimit = 100000;

// The binary protocol with limits on what an answer may claim. A length or element count
// is checked against the bytes the answer still holds before anything is allocated, since
// the generated code sizes its strings and vectors from the claim before reading them: a
// short answer claiming millions of elements fails at once instead of allocating gigabytes.
// Every element costs at least one byte on the wire (an empty struct is its stop byte).
class TEdamBinaryProtocol final
    : public apache::thrift::protocol::TVirtualProtocol<
          TEdamBinaryProtocol, apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>> {
    using TBase = apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>;

public:
    explicit TEdamBinaryProtocol(std::shared_ptr<apache::thrift::transport::TTransport> ATransport);

    uint32_t readListBegin(apache::thrift::protocol::TType &AElemType, uint32_t &ASize);
    uint32_t readSetBegin(apache::thrift::protocol::TType &AElemType, uint32_t &ASize);
    uint32_t readMapBegin(apache::thrift::protocol::TType &AKeyType, apache::thrift::protocol::TType &AValType,
                          uint32_t &ASize);
    uint32_t readString(std::string &AStr);
    uint32_t readBinary(std::string &AStr);

private:
    void CheckAvailable(uint64_t ABytes);
};
