/*
 * Sets the size from disk, counting a directory as 0 like a missing file.
 */
#include "ui/disk/QBFileModel.h"

#include <QFileInfo>

void QBFileModel::initFileInfos() {
    if (m_filePath.isEmpty()) {
        m_size = 0;
        return;
    }
    const QFileInfo info(m_filePath);
    m_size = info.isFile() ? static_cast<quint64>(info.size()) : 0;
}
