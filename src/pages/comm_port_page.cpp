// CommPort: the link type and the settings of each link.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"
#include "pages/page_rules.h"

namespace kolvar {
namespace {

using pages::Frame;
using pages::FrameGrid;
using pages::TextBox;
using pages::TextLabel;

using pages::kPortLength;
// Room for a port number and its sign.
constexpr int kPortDigits = kPortLength + 1;

// A label and its box, as one row of a frame.
void Row(QGridLayout* grid, int row, QLabel* label, QLineEdit* box) {
  label->setBuddy(box);
  grid->addWidget(label, row, 0);
  grid->addWidget(box, row, 1,
                  box->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed
                      ? Qt::AlignLeft
                      : Qt::Alignment());
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CommPortPage::CommPortPage(QWidget* parent)
    : PropertyPage(pages::kCommPortPage.name, pages::kCommPortPage.caption,
                   parent),
      comm_type_(pages::DropDownList(this, "cmbCommType",
                                     pages::Items(pages::kCommTypeItems))) {
  frm_comm_type_ = Frame("frmCommType", pages::kCommTypeFrame);
  FrameGrid(frm_comm_type_)->addWidget(comm_type_.box(), 0, 0, 1, 2);

  frm_tcp_client_ = Frame("frmTCPClient", pages::kTcpClientFrame);
  txt_remote_host_ = TextBox("txtRemoteHost", "");
  txt_remote_host_->setToolTip(pages::kRemoteHostTip);
  txt_remote_port_ = TextBox("txtRemotePort", pages::kDefaultTcpPort,
                             kPortLength, kPortDigits);
  QGridLayout* client = FrameGrid(frm_tcp_client_);
  Row(client, 0, TextLabel("lblRemoteHost", pages::kRemoteHostLabel),
      txt_remote_host_);
  Row(client, 1, TextLabel("lblRemotePort", pages::kRemotePortLabel),
      txt_remote_port_);

  frm_comm_port_ = Frame("frmCommPort", pages::kCommPortFrame);
  txt_comm_port_ = TextBox("txtCommPort", "", 0, kPortDigits);
  txt_comm_settings_ = TextBox("txtCommSettings", pages::kDefaultSettings);
  QGridLayout* com = FrameGrid(frm_comm_port_);
  Row(com, 0, TextLabel("lblPort", pages::kPortLabel), txt_comm_port_);
  Row(com, 1, TextLabel("lblSettings", pages::kSettingsLabel),
      txt_comm_settings_);

  frm_tcp_server_ = Frame("frmTCPServer", pages::kTcpServerFrame);
  txt_local_port_ =
      TextBox("txtLocalPort", pages::kDefaultTcpPort, kPortLength, kPortDigits);
  Row(FrameGrid(frm_tcp_server_), 0,
      TextLabel("lblLocalPort", pages::kLocalPortLabel), txt_local_port_);

  // The interface-type frame at the top left; the three settings frames
  // below it share one place, the client frame's, each keeping its room
  // while hidden so that the page does not change size with the choice.
  auto* settings = new QGridLayout;
  for (QGroupBox* frame : {frm_tcp_client_, frm_comm_port_, frm_tcp_server_}) {
    QSizePolicy policy = frame->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    frame->setSizePolicy(policy);
    settings->addWidget(frame, 0, 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  column->addWidget(frm_comm_type_);
  column->addLayout(settings);
  column->addStretch(1);
  // The frames take the page's left part, as the classic page has them.
  auto* page = new QHBoxLayout(this);
  page->addLayout(column, 5);
  page->addStretch(2);

  // Nothing is chosen yet, so no settings frame shows.
  for (QGroupBox* frame : {frm_comm_port_, frm_tcp_client_, frm_tcp_server_}) {
    frame->hide();
  }

  connect(comm_type_.box(), &QComboBox::currentIndexChanged, this,
          &CommPortPage::CommTypeClick);
  for (QLineEdit* box : {txt_comm_port_, txt_comm_settings_, txt_remote_host_,
                         txt_remote_port_, txt_local_port_}) {
    connect(box, &QLineEdit::textChanged, this, [this] { SetChanged(true); });
  }
}

void CommPortPage::CommTypeClick() {
  SetChanged(true);
  frm_comm_port_->hide();
  frm_tcp_client_->hide();
  frm_tcp_server_->hide();
  // The frames already share the client frame's place in the layout.
  switch (pages::FrameFor(comm_type_.box()->currentIndex())) {
    case pages::SettingsFrame::kCommPort: frm_comm_port_->show(); break;
    case pages::SettingsFrame::kTcpClient: frm_tcp_client_->show(); break;
    case pages::SettingsFrame::kTcpServer: frm_tcp_server_->show(); break;
    case pages::SettingsFrame::kNone: break;
  }
  emit CommTypeChosen(ChosenCommType());
}

int32_t CommPortPage::ChosenCommType() const {
  return comm_type_.box()->currentIndex();
}

void CommPortPage::SelectionChanged() {
  if (SelectedControls().empty()) return;
  const pages::CommPortFields fields =
      pages::LoadCommPort(*SelectedControls().front());
  // Choosing the item runs the list's click, as the user's choice would.
  comm_type_.Show(fields.comm_type);
  CommTypeClick();
  txt_comm_port_->setText(Text(fields.comm_port));
  txt_comm_settings_->setText(Text(fields.settings));
  txt_remote_host_->setText(Text(fields.remote_host));
  txt_remote_port_->setText(Text(fields.remote_port));
  txt_local_port_->setText(Text(fields.local_port));
}

void CommPortPage::ApplyChanges() {
  pages::CommPortFields fields;
  fields.comm_type = comm_type_.Value();
  fields.comm_port = txt_comm_port_->text().toStdString();
  fields.settings = txt_comm_settings_->text().toStdString();
  fields.remote_host = txt_remote_host_->text().toStdString();
  fields.remote_port = txt_remote_port_->text().toStdString();
  fields.local_port = txt_local_port_->text().toStdString();
  try {
    pages::ApplyCommPort(SelectedControls(), fields);
  } catch (const pages::FieldError& e) {
    QWidget* const boxes[] = {comm_type_.box(),   txt_comm_port_,
                              txt_comm_settings_, txt_remote_host_,
                              txt_remote_port_,   txt_local_port_};
    throw ApplyError(e, boxes[e.field()]);
  }
}

}  // namespace kolvar
