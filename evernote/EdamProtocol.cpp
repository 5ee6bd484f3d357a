#include "EdamProtocol.h"

#include "platform/ThriftCurlTransport.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

TEdamBinaryProtocol::TEdamBinaryProtocol(std::shared_ptr<apache::thrift::transport::TTransport> ATransport)
    : TVirtualProtocol(std::move(ATransport))
{
    // Strict writes and lenient reads, as the service's own clients do.
    setStrict(false, true);
    // No string is longer than the largest answer.
    setStringSizeLimit(platform::kThriftMaxMessageSize);
    setContainerSizeLimit(kEdamContainerLimit);
}

void TEdamBinaryProtocol::CheckAvailable(uint64_t ABytes)
{
    if (ABytes > static_cast<uint64_t>(platform::kThriftMaxMessageSize))
        throw TProtocolException(TProtocolException::SIZE_LIMIT, "Size claim beyond the answer");
    try {
        trans_->checkReadBytesAvailable(static_cast<long>(ABytes));
    } catch (const apache::thrift::transport::TTransportException &) {
        throw TProtocolException(TProtocolException::SIZE_LIMIT, "Size claim beyond the answer");
    }
}

uint32_t TEdamBinaryProtocol::readListBegin(TType &AElemType, uint32_t &ASize)
{
    const uint32_t result = TBase::readListBegin(AElemType, ASize);
    CheckAvailable(ASize);
    return result;
}

uint32_t TEdamBinaryProtocol::readSetBegin(TType &AElemType, uint32_t &ASize)
{
    const uint32_t result = TBase::readSetBegin(AElemType, ASize);
    CheckAvailable(ASize);
    return result;
}

uint32_t TEdamBinaryProtocol::readMapBegin(TType &AKeyType, TType &AValType, uint32_t &ASize)
{
    const uint32_t result = TBase::readMapBegin(AKeyType, AValType, ASize);
    CheckAvailable(uint64_t{ASize} * 2);
    return result;
}

uint32_t TEdamBinaryProtocol::readString(std::string &AStr)
{
    int32_t size = 0;
    const uint32_t result = readI32(size);
    if (size > 0)
        CheckAvailable(static_cast<uint64_t>(size));
    return result + readStringBody(AStr, size);
}

uint32_t TEdamBinaryProtocol::readBinary(std::string &AStr)
{
    return readString(AStr);
}
