/*
 * Wraps a producer's status block, which may be null, as a parameter that is not stored.
 */
#include "params/p_receiver_status.h"

PReceiverStatus::PReceiverStatus(const ParamContext& context, int32_t id, ReceiverStatusBlock* block,
                                 const ParamNames& names)
    : Param(context, id, ParamTypeCode::ReceiverStatus, names), block_(block)
{
    setStored(false);
}

void PReceiverStatus::takeNewData()
{
    // One exchange reads and clears the flag, so a later sample sets it anew.
    if (block_ != nullptr && block_->newData.exchange(false)) markChanged();
}
