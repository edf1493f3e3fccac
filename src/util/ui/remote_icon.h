#pragma once
// The images of the remotes' icons. A remote item keeps the asset path of its icon (RemoteItem::icon); its
// image is drawn here, on the side that may draw. An asset is looked up under the asset folders (the
// application's resources, then beside the executable); one that is not there is drawn as a round-cornered
// square in a colour of its own holding the first letter of its file name, so every remote still shows an icon.

#include <QPixmap>
#include <QString>
#include <QStringList>

class RemoteItem;

namespace remote_icon {
// The size at which a type's icon is drawn (getIcon).
inline constexpr int kTypeIconSize = 20;

// `item`'s icon (RemoteItem::_getIconPath) at `size` x `size`: the asset scaled to fit, centred.
QPixmap getIconImage(const RemoteItem& item, int size);
// The "local" icon at `size` x `size`.
QPixmap getLocalIconImage(int size);
// The icon of a backend type (compared in lower case) at kTypeIconSize, the "local" icon for a type the
// table does not know.
QPixmap getIcon(const QString& type);

// The image of an asset path such as "assets/images/remote_icons/S3.png" at `size` x `size`.
QPixmap assetImage(const QString& assetPath, int size);
// The folders searched for assets, in order: ":/" (the resources), the executable's folder and the
// "share/tidewell" folder beside it.
QStringList assetRoots();
// Replaces the folders searched (tests); an empty list restores the default ones.
void setAssetRoots(const QStringList& roots);
}  // namespace remote_icon
