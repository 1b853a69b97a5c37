<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AboutWindow</name>
    <message>
        <source>USB 读卡器智能设置              </source>
        <translation>USB reader setup              </translation>
    </message>
</context>
<context>
    <name>CommGroup</name>
    <message>
        <source>通讯信息</source>
        <translation>Serial connection</translation>
    </message>
    <message>
        <source>通讯COM口：</source>
        <translation>COM port:</translation>
    </message>
    <message>
        <source>波特率选择：</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>当前机器ID号：  </source>
        <translation>Address (hex):  </translation>
    </message>
    <message>
        <source>COM打开</source>
        <translation>Open COM</translation>
    </message>
    <message>
        <source>COM关闭</source>
        <translation>Close COM</translation>
    </message>
    <message>
        <source>添加串口...</source>
        <translation>Add serial port...</translation>
    </message>
    <message>
        <source>读卡状态切换</source>
        <translation>Reader state</translation>
    </message>
    <message>
        <source>读写状态</source>
        <translation>Read/write</translation>
    </message>
    <message>
        <source>USB数据调试状态状态            </source>
        <translation>USB data debug            </translation>
    </message>
    <message>
        <source>自动检测卡状态</source>
        <translation>Auto-detect</translation>
    </message>
    <message>
        <source>串口路径：</source>
        <translation>Serial port path:</translation>
    </message>
</context>
<context>
    <name>GroupWindow</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>Iso15693Lines</name>
    <message>
        <source>读卡失败   </source>
        <translation>Read failed   </translation>
    </message>
    <message>
        <source>写卡操作成功   </source>
        <translation>Write succeeded   </translation>
    </message>
    <message>
        <source>写卡失败   </source>
        <translation>Write failed   </translation>
    </message>
    <message>
        <source>锁操作成功   </source>
        <translation>Lock succeeded   </translation>
    </message>
    <message>
        <source>锁操作失败   </source>
        <translation>Lock failed   </translation>
    </message>
    <message>
        <source>选择卡操作成功   </source>
        <translation>Select succeeded   </translation>
    </message>
    <message>
        <source>选择卡操作失败   </source>
        <translation>Select failed   </translation>
    </message>
    <message>
        <source>写AFI操作成功   </source>
        <translation>Write AFI succeeded   </translation>
    </message>
    <message>
        <source>写AFI操作失败   </source>
        <translation>Write AFI failed   </translation>
    </message>
    <message>
        <source>锁定AFI操作成功   </source>
        <translation>Lock AFI succeeded   </translation>
    </message>
    <message>
        <source>锁定AFI操作失败   </source>
        <translation>Lock AFI failed   </translation>
    </message>
    <message>
        <source>写DSFID操作成功   </source>
        <translation>Write DSFID succeeded   </translation>
    </message>
    <message>
        <source>写DSFID操作失败   </source>
        <translation>Write DSFID failed   </translation>
    </message>
    <message>
        <source>锁定DSFID操作成功   </source>
        <translation>Lock DSFID succeeded   </translation>
    </message>
    <message>
        <source>锁定DSFID操作失败   </source>
        <translation>Lock DSFID failed   </translation>
    </message>
    <message>
        <source>读卡块安全位失败   </source>
        <translation>Reading the block security status failed   </translation>
    </message>
    <message>
        <source>操作成功   </source>
        <translation>Operation succeeded   </translation>
    </message>
    <message>
        <source>域内的卡片数量为：</source>
        <translation>Cards in the field: </translation>
    </message>
    <message>
        <source>域内的卡片数据为：</source>
        <translation>Data of the cards in the field: </translation>
    </message>
    <message>
        <source>第%1张卡卡号为：</source>
        <translation>UID of card %1: </translation>
    </message>
    <message>
        <source>卡号长度非法，无法算出准确的卡号！..</source>
        <translation>Invalid UID length, the exact UID cannot be worked out!..</translation>
    </message>
    <message>
        <source>标志位为：</source>
        <translation>Flags: </translation>
    </message>
    <message>
        <source>读卡返回数据为：</source>
        <translation>Data read: </translation>
    </message>
    <message>
        <source>  Flags值为： </source>
        <translation>  Flags: </translation>
    </message>
    <message>
        <source>  INFO Flags值为： </source>
        <translation>  INFO Flags: </translation>
    </message>
    <message>
        <source>  卡UID值为： </source>
        <translation>  UID: </translation>
    </message>
    <message>
        <source>  DSFID值为： </source>
        <translation>  DSFID: </translation>
    </message>
    <message>
        <source>  AFI值为： </source>
        <translation>  AFI: </translation>
    </message>
    <message>
        <source>  Other fields值为： </source>
        <translation>  Other fields: </translation>
    </message>
    <message>
        <source>块安全位状态为：</source>
        <translation>Block security status: </translation>
    </message>
    <message>
        <source>操作失败   </source>
        <translation>Operation failed   </translation>
    </message>
</context>
<context>
    <name>Iso15693Page</name>
    <message>
        <source>标志位    </source>
        <translation>Flags    </translation>
    </message>
    <message>
        <source>防冲突</source>
        <translation>Inventory</translation>
    </message>
    <message>
        <source>连续读   </source>
        <translation>Repeat   </translation>
    </message>
    <message>
        <source>起始块  </source>
        <translation>First  </translation>
    </message>
    <message>
        <source>块数量  </source>
        <translation>Count  </translation>
    </message>
    <message>
        <source>连续读     </source>
        <translation>Repeat     </translation>
    </message>
    <message>
        <source>卡片读</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>卡的uid信息    </source>
        <translation>Card UID    </translation>
    </message>
    <message>
        <source>连续写   </source>
        <translation>Repeat   </translation>
    </message>
    <message>
        <source>卡片写</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>要写的数据    </source>
        <translation>Data to write    </translation>
    </message>
    <message>
        <source>卡uid  </source>
        <translation>UID  </translation>
    </message>
    <message>
        <source>要锁的块号           </source>
        <translation>Block to lock           </translation>
    </message>
    <message>
        <source>锁定块</source>
        <translation>Lock block</translation>
    </message>
    <message>
        <source>卡的uid信息  </source>
        <translation>Card UID  </translation>
    </message>
    <message>
        <source>选择卡</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>写AFI</source>
        <translation>Write AFI</translation>
    </message>
    <message>
        <source>锁定AFI</source>
        <translation>Lock AFI</translation>
    </message>
    <message>
        <source>写DSFID</source>
        <translation>Write DSFID</translation>
    </message>
    <message>
        <source>锁定DSFID</source>
        <translation>Lock DSFID</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System info</translation>
    </message>
    <message>
        <source>起始块号  </source>
        <translation>First block  </translation>
    </message>
    <message>
        <source>数据长度  </source>
        <translation>Count  </translation>
    </message>
    <message>
        <source>块安全位</source>
        <translation>Security</translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message>
        <source>日志文件</source>
        <translation>Journal file</translation>
    </message>
    <message>
        <source>文本文件(.txt)|*.txt</source>
        <translation>Text files (.txt)|*.txt</translation>
    </message>
    <message>
        <source>日志文件 &quot;%1&quot; 已被删除或替换：日志写入该名称的新文件。</source>
        <translation>Journal file &quot;%1&quot; was deleted or replaced: the journal goes on in a new file of that name.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>USB 读卡器智能设置</source>
        <translation>USB reader setup</translation>
    </message>
    <message>
        <source>系统命令</source>
        <translation>System commands</translation>
    </message>
    <message>
        <source>  演示系统  V 6.0</source>
        <translation>  Demonstration system  V 6.0</translation>
    </message>
    <message>
        <source>保存接收数据！</source>
        <translation>Save received data!</translation>
    </message>
    <message>
        <source>文本文件(.txt)|*.txt</source>
        <translation>Text files (.txt)|*.txt</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>日志文件...</source>
        <translation>Journal file...</translation>
    </message>
    <message>
        <source>关闭日志文件</source>
        <translation>Close journal file</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>风格选择</source>
        <translation>Skins</translation>
    </message>
    <message>
        <source>风格%1</source>
        <translation>Skin %1</translation>
    </message>
    <message>
        <source>页面</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>读卡状态</source>
        <translation>Reader state</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>撤消</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>剪切</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴...</source>
        <translation>Paste...</translation>
    </message>
    <message>
        <source>下次启动时生效</source>
        <translation>Applies at the next start</translation>
    </message>
    <message>
        <source>读卡器库未采用的设置：%1</source>
        <translation>Reader library settings not taken: %1</translation>
    </message>
</context>
<context>
    <name>MifareLines</name>
    <message>
        <source>操作成功   </source>
        <translation>Operation succeeded   </translation>
    </message>
    <message>
        <source>卡号为:</source>
        <translation>UID:</translation>
    </message>
    <message>
        <source>卡的数据为:</source>
        <translation>Card data:</translation>
    </message>
    <message>
        <source>HALT操作成功   </source>
        <translation>HALT succeeded   </translation>
    </message>
    <message>
        <source>返回卡号为:</source>
        <translation>UID returned:</translation>
    </message>
    <message>
        <source>检测到的卡的数量为一张卡..<byte value="xd"/>
</source>
        <translation>One card detected..<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>检测到的卡的数量为多张卡..<byte value="xd"/>
</source>
        <translation>More than one card detected..<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>返回卡ID号为:</source>
        <translation>UID returned:</translation>
    </message>
    <message>
        <source>剩余值为为: </source>
        <translation>Remaining value: </translation>
    </message>
    <message>
        <source>读卡失败   </source>
        <translation>Read failed   </translation>
    </message>
    <message>
        <source>HALT操作失败   </source>
        <translation>HALT failed   </translation>
    </message>
    <message>
        <source>读卡号操作失败   </source>
        <translation>Reading the UID failed   </translation>
    </message>
</context>
<context>
    <name>MifarePage</name>
    <message>
        <source>起始块       </source>
        <translation>First block (hex)       </translation>
    </message>
    <message>
        <source>块的数量     </source>
        <translation>Blocks     </translation>
    </message>
    <message>
        <source>密钥       </source>
        <translation>Key       </translation>
    </message>
    <message>
        <source>读卡</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>连续读      </source>
        <translation>Repeat      </translation>
    </message>
    <message>
        <source>起始地址        </source>
        <translation>First block (hex)        </translation>
    </message>
    <message>
        <source>块的数量      </source>
        <translation>Blocks      </translation>
    </message>
    <message>
        <source>密钥     </source>
        <translation>Key     </translation>
    </message>
    <message>
        <source>需要录入数据      </source>
        <translation>Data to write      </translation>
    </message>
    <message>
        <source>写卡</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>连续写        </source>
        <translation>Repeat        </translation>
    </message>
    <message>
        <source>Halt命令：     </source>
        <translation>Halt command:     </translation>
    </message>
    <message>
        <source>连续读        </source>
        <translation>Repeat        </translation>
    </message>
    <message>
        <source>读卡号</source>
        <translation>Read UID</translation>
    </message>
    <message>
        <source>扇区   </source>
        <translation>Sector   </translation>
    </message>
    <message>
        <source> 初始值  </source>
        <translation> Initial value  </translation>
    </message>
    <message>
        <source> 加值  </source>
        <translation> Increment  </translation>
    </message>
    <message>
        <source> 减值  </source>
        <translation> Decrement  </translation>
    </message>
    <message>
        <source>初始化</source>
        <translation>Initialize</translation>
    </message>
    <message>
        <source>加值</source>
        <translation>Increment</translation>
    </message>
    <message>
        <source>减值</source>
        <translation>Decrement</translation>
    </message>
</context>
<context>
    <name>OutputFormatLines</name>
    <message>
        <source>10位10进制（id后4字节转换）</source>
        <translation>10-digit decimal (last 4 ID bytes)</translation>
    </message>
    <message>
        <source>10位10进制反向输出（id后4字节转换）</source>
        <translation>10-digit decimal, reversed (last 4 ID bytes)</translation>
    </message>
    <message>
        <source>8位16进制</source>
        <translation>8-digit hex</translation>
    </message>
    <message>
        <source>8位16进制反向输出</source>
        <translation>8-digit hex, reversed</translation>
    </message>
    <message>
        <source>8位10进制（id后3字节转换）</source>
        <translation>8-digit decimal (last 3 ID bytes)</translation>
    </message>
    <message>
        <source>00+8位10进制（id后3字节转换）</source>
        <translation>00+8-digit decimal (last 3 ID bytes)</translation>
    </message>
    <message>
        <source>8位10进制（id后4字节转换）</source>
        <translation>8-digit decimal (last 4 ID bytes)</translation>
    </message>
    <message>
        <source>5位10进制（卡上后5位）</source>
        <translation>5-digit decimal (last 5 digits)</translation>
    </message>
    <message>
        <source>18位10进制（卡上全部数字）</source>
        <translation>18-digit decimal (all digits)</translation>
    </message>
    <message>
        <source>13位10进制（id5字节转10进制）</source>
        <translation>13-digit decimal (5 ID bytes as decimal)</translation>
    </message>
    <message>
        <source>13位10进制（id5字节转换）</source>
        <translation>13-digit decimal (5 ID bytes converted)</translation>
    </message>
    <message>
        <source>10位16进制（5字节16进制）</source>
        <translation>10-digit hex (5 bytes in hex)</translation>
    </message>
    <message>
        <source>10位16进制</source>
        <translation>10-digit hex</translation>
    </message>
    <message>
        <source>7字节 AND 4字节 16进制</source>
        <translation>7 bytes AND 4 bytes hex</translation>
    </message>
    <message>
        <source>反向 7字节 AND 4字节 16进制</source>
        <translation>Reversed 7 bytes AND 4 bytes hex</translation>
    </message>
    <message>
        <source>2H4D + 2H4D </source>
        <translation>2H4D + 2H4D </translation>
    </message>
    <message>
        <source>8位10进制（卡上后8位）</source>
        <translation>8-digit decimal (last 8 digits)</translation>
    </message>
    <message>
        <source>输出格式：  </source>
        <translation>Output format:  </translation>
    </message>
    <message>
        <source>读取输出格式成功   </source>
        <translation>Output format read   </translation>
    </message>
    <message>
        <source>输出格式为：  </source>
        <translation>Output format is:  </translation>
    </message>
    <message>
        <source>前面加分号</source>
        <translation>semicolon before</translation>
    </message>
    <message>
        <source>前面不加分号 </source>
        <translation>no semicolon before </translation>
    </message>
    <message>
        <source>中间加逗号</source>
        <translation>comma in the middle</translation>
    </message>
    <message>
        <source>中间不加逗号 </source>
        <translation>no comma in the middle </translation>
    </message>
    <message>
        <source>后面加问号</source>
        <translation>question mark after</translation>
    </message>
    <message>
        <source>后面不加问号 </source>
        <translation>no question mark after </translation>
    </message>
    <message>
        <source>最后面加回车</source>
        <translation>carriage return at the end</translation>
    </message>
    <message>
        <source>最后面不加回车 </source>
        <translation>no carriage return at the end </translation>
    </message>
    <message>
        <source>自定义字节输出数据为：  </source>
        <translation>Custom byte output:  </translation>
    </message>
    <message>
        <source>没有增加自定义字节输出。   <byte value="xd"/>
</source>
        <translation>No custom byte output.   <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>输出格式设置成功   </source>
        <translation>Output format set   </translation>
    </message>
    <message>
        <source>输出格式设置失败   </source>
        <translation>Setting the output format failed   </translation>
    </message>
    <message>
        <source>读取输出格式失败   </source>
        <translation>Reading the output format failed   </translation>
    </message>
</context>
<context>
    <name>OutputFormatPage</name>
    <message>
        <source> 输出格式设置 </source>
        <translation> Output format </translation>
    </message>
    <message>
        <source>中间加逗号</source>
        <translation>Comma in the middle</translation>
    </message>
    <message>
        <source>数据前面加 ; 号  </source>
        <translation>Semicolon ; before  </translation>
    </message>
    <message>
        <source>数据后面加 ？ 号  </source>
        <translation>Question mark ? after  </translation>
    </message>
    <message>
        <source>数据后面加回车</source>
        <translation>Carriage return after</translation>
    </message>
    <message>
        <source>蜂鸣器 </source>
        <translation>Buzzer </translation>
    </message>
    <message>
        <source>大蜂鸣器</source>
        <translation>Big buzzer</translation>
    </message>
    <message>
        <source>小蜂鸣器</source>
        <translation>Small buzzer</translation>
    </message>
    <message>
        <source>增加自定义字节    </source>
        <translation>Add custom byte    </translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
</context>
<context>
    <name>RawFramePanel</name>
    <message>
        <source>发送信息</source>
        <translation>Send frames</translation>
    </message>
    <message>
        <source>周期：</source>
        <translation>Period:</translation>
    </message>
    <message>
        <source>毫秒      </source>
        <translation>ms      </translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>发送数据</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>载入数据</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>清空发送框</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存接收数据！</source>
        <translation>Save received data!</translation>
    </message>
    <message>
        <source>文本文件(.txt)|*.txt</source>
        <translation>Text files (.txt)|*.txt</translation>
    </message>
    <message>
        <source>载入数据！</source>
        <translation>Load data!</translation>
    </message>
</context>
<context>
    <name>ReaderMenu</name>
    <message>
        <source>虚拟读卡器</source>
        <translation>Virtual reader</translation>
    </message>
    <message>
        <source>（未找到读卡器）</source>
        <translation>(no reader found)</translation>
    </message>
    <message>
        <source>没有读卡器时，可在“设备”→“虚拟读卡器”中试用每一页。</source>
        <translation>Without a reader, try every page with “Devices” → “Virtual reader”.</translation>
    </message>
    <message>
        <source>可能的读卡器</source>
        <translation>Possible readers</translation>
    </message>
    <message>
        <source>无读卡器</source>
        <translation>No reader</translation>
    </message>
    <message>
        <source>读卡器：%1</source>
        <translation>Reader: %1</translation>
    </message>
    <message>
        <source>未找到读卡器：请插入读卡器；其 USB 标识不同时，见“设备”→“可能的读卡器”或 rfidctl doctor。%1</source>
        <translation>No reader found: plug the reader in; if its USB ids differ, see “Devices” → “Possible readers” or rfidctl doctor. %1</translation>
    </message>
    <message>
        <source>未找到 PC/SC 读卡器：请启动 pcscd 并插入读卡器，详见 rfidctl doctor。%1</source>
        <translation>No PC/SC reader found: start pcscd and plug the reader in; see rfidctl doctor. %1</translation>
    </message>
    <message>
        <source>读卡器已联接，但无法打开（%1）：请安装 udev 规则 70-rfid-reader.rules 后重新插拔读卡器，详见 rfidctl doctor。%2</source>
        <translation>The reader is attached but cannot be opened (%1): install the udev rule 70-rfid-reader.rules, then unplug the reader and plug it in again; see rfidctl doctor. %2</translation>
    </message>
</context>
<context>
    <name>SystemCommandsLines</name>
    <message>
        <source>波特率设置成功   </source>
        <translation>Baud rate set   </translation>
    </message>
    <message>
        <source>波特率设置失败   </source>
        <translation>Setting the baud rate failed   </translation>
    </message>
    <message>
        <source>操作失败        </source>
        <translation>Operation failed        </translation>
    </message>
    <message>
        <source>读写器地址设置成功   </source>
        <translation>Reader address set   </translation>
    </message>
    <message>
        <source>读写器地址设置失败   </source>
        <translation>Setting the reader address failed   </translation>
    </message>
    <message>
        <source>读序列号失败   </source>
        <translation>Reading the serial number failed   </translation>
    </message>
    <message>
        <source>机器序列号设置成功   </source>
        <translation>Serial number set   </translation>
    </message>
    <message>
        <source>机器序列号设置失败   </source>
        <translation>Setting the serial number failed   </translation>
    </message>
    <message>
        <source>设置LED操作成功   </source>
        <translation>LED set   </translation>
    </message>
    <message>
        <source>设置LED操作失败   </source>
        <translation>Setting the LED failed   </translation>
    </message>
    <message>
        <source>设置LED-R操作成功   </source>
        <translation>LED-R set   </translation>
    </message>
    <message>
        <source>设置LED-R操作失败   </source>
        <translation>Setting the LED-R failed   </translation>
    </message>
    <message>
        <source>设置BUZ操作成功   </source>
        <translation>Buzzer set   </translation>
    </message>
    <message>
        <source>设置BUZ操作失败   </source>
        <translation>Setting the buzzer failed   </translation>
    </message>
    <message>
        <source>系统地址为 : </source>
        <translation>System address : </translation>
    </message>
    <message>
        <source>读序列号成功   </source>
        <translation>Serial number read   </translation>
    </message>
    <message>
        <source>地址为：</source>
        <translation>Address: </translation>
    </message>
    <message>
        <source>序列号为：</source>
        <translation>Serial number: </translation>
    </message>
</context>
<context>
    <name>SystemCommandsPage</name>
    <message>
        <source>系统命令</source>
        <translation>System commands</translation>
    </message>
    <message>
        <source>设置波特率:      </source>
        <translation>Set baud rate:      </translation>
    </message>
    <message>
        <source>待设置的波特率</source>
        <translation>The baud rate to set</translation>
    </message>
    <message>
        <source>（要设置的波特率）              </source>
        <translation>(the baud rate to set)              </translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>读取机器ID号:         </source>
        <translation>Read reader address:         </translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>重设置机器ID号：    </source>
        <translation>New reader address (hex):    </translation>
    </message>
    <message>
        <source>要设置的新地址 ,十六进制表示。</source>
        <translation>The new address to set, in hex.</translation>
    </message>
    <message>
        <source>（范围0~FF）  </source>
        <translation>(range 0~FF)  </translation>
    </message>
    <message>
        <source>读取机器的序列号：    </source>
        <translation>Read serial number:    </translation>
    </message>
    <message>
        <source>重设置机器序列号：     </source>
        <translation>New serial number:     </translation>
    </message>
    <message>
        <source>8个字节     </source>
        <translation>8 bytes     </translation>
    </message>
    <message>
        <source>次数     </source>
        <translation>Count     </translation>
    </message>
    <message>
        <source>读卡器硬件状态切换</source>
        <translation>Reader mode</translation>
    </message>
    <message>
        <source>读卡器硬件状态切换：      </source>
        <translation>Reader mode:      </translation>
    </message>
    <message>
        <source>主动读卡</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>被动读卡</source>
        <translation>Passive</translation>
    </message>
    <message>
        <source>程序等待时间：   </source>
        <translation>Wait time:   </translation>
    </message>
    <message>
        <source>毫秒（ms）</source>
        <translation>milliseconds (ms)</translation>
    </message>
    <message>
        <source>led的控制：</source>
        <translation>LED control:</translation>
    </message>
    <message>
        <source>  周期      </source>
        <translation>  Period (hex)      </translation>
    </message>
    <message>
        <source>led-R 的控制：</source>
        <translation>LED-R control:</translation>
    </message>
    <message>
        <source>buzzer的控制：</source>
        <translation>Buzzer control:</translation>
    </message>
    <message>
        <source>  周期        </source>
        <translation>  Period (hex)        </translation>
    </message>
</context>
<context>
    <name>TypeBLines</name>
    <message>
        <source>操作成功、复位成功   </source>
        <translation>Operation succeeded, card reset   </translation>
    </message>
    <message>
        <source>操作成功   </source>
        <translation>Operation succeeded   </translation>
    </message>
    <message>
        <source>卡片复位数据的长度为:</source>
        <translation>Length of the reset data:</translation>
    </message>
    <message>
        <source>返回操作后的数据为:</source>
        <translation>Data returned:</translation>
    </message>
    <message>
        <source>返回卡号为:</source>
        <translation>UID returned:</translation>
    </message>
    <message>
        <source>操作后的数据串为：</source>
        <translation>Data returned: </translation>
    </message>
    <message>
        <source>无数据接收..</source>
        <translation>No data received..</translation>
    </message>
    <message>
        <source>参数设置成功.....<byte value="xd"/>
</source>
        <translation>Parameters set.....<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>操作失败   </source>
        <translation>Operation failed   </translation>
    </message>
    <message>
        <source>读卡号操作失败   </source>
        <translation>Reading the UID failed   </translation>
    </message>
</context>
<context>
    <name>TypeBPage</name>
    <message>
        <source>卡请求</source>
        <translation>Card request</translation>
    </message>
    <message>
        <source>连续读      </source>
        <translation>Repeat      </translation>
    </message>
    <message>
        <source>防冲突</source>
        <translation>Anticollision</translation>
    </message>
    <message>
        <source>请输入卡ID号码：         </source>
        <translation>UID (hex):         </translation>
    </message>
    <message>
        <source>复位卡</source>
        <translation>Reset card</translation>
    </message>
    <message>
        <source>数据：    </source>
        <translation>Data:    </translation>
    </message>
    <message>
        <source>发送数据</source>
        <translation>Send data</translation>
    </message>
    <message>
        <source>第二代居民身份证</source>
        <translation>Second-generation resident ID card</translation>
    </message>
    <message>
        <source>读身份证ID号：     </source>
        <translation>Read the ID card&apos;s UID:     </translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>读身份证文件ID号：   </source>
        <translation>Read the ID card file ID:   </translation>
    </message>
</context>
<context>
    <name>UltralightLines</name>
    <message>
        <source>读卡号 操作成功   </source>
        <translation>Read UID succeeded   </translation>
    </message>
    <message>
        <source>卡号为:</source>
        <translation>UID:</translation>
    </message>
    <message>
        <source>读卡 操作成功   </source>
        <translation>Read succeeded   </translation>
    </message>
    <message>
        <source>读卡返回数据为: </source>
        <translation>Data read: </translation>
    </message>
    <message>
        <source>卡ID号为:</source>
        <translation>UID:</translation>
    </message>
    <message>
        <source>写卡操作成功   </source>
        <translation>Write succeeded   </translation>
    </message>
    <message>
        <source>读卡ID号操作失败   </source>
        <translation>Reading the UID failed   </translation>
    </message>
    <message>
        <source>读卡失败   </source>
        <translation>Read failed   </translation>
    </message>
    <message>
        <source>写卡操作失败   </source>
        <translation>Write failed   </translation>
    </message>
    <message>
        <source>请先在列表中选择一个扇区，命令未发送....<byte value="xd"/>
</source>
        <translation>Choose a page in the list first; the command was not sent....<byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>UltralightPage</name>
    <message>
        <source>连续读      </source>
        <translation>Repeat      </translation>
    </message>
    <message>
        <source>Ultralight 卡读写</source>
        <translation>Ultralight read and write</translation>
    </message>
    <message>
        <source> 读卡 </source>
        <translation> Read </translation>
    </message>
    <message>
        <source>扇区：</source>
        <translation>Page:</translation>
    </message>
    <message>
        <source>读卡</source>
        <translation>Read</translation>
    </message>
    <message>
        <source> 写卡 </source>
        <translation> Write </translation>
    </message>
    <message>
        <source>连续写      </source>
        <translation>Repeat      </translation>
    </message>
</context>
<context>
    <name>cardreport</name>
    <message>
        <source>检测到S50/S70卡</source>
        <translation>S50/S70 card detected</translation>
    </message>
    <message>
        <source>卡的ID号码为： </source>
        <translation>UID: </translation>
    </message>
    <message>
        <source>检测到Ultralight/desfire卡</source>
        <translation>Ultralight/DESFire card detected</translation>
    </message>
    <message>
        <source>检测到ISO 14443 B卡</source>
        <translation>ISO 14443 B card detected</translation>
    </message>
    <message>
        <source>中华人民共和国第二代身份证..</source>
        <translation>Second-generation resident ID card of the People&apos;s Republic of China..</translation>
    </message>
    <message>
        <source>身份证卡的ID号码为： </source>
        <translation>ID card&apos;s UID: </translation>
    </message>
    <message>
        <source>检测到ISO 15693卡</source>
        <translation>ISO 15693 card detected</translation>
    </message>
</context>
<context>
    <name>exchange</name>
    <message>
        <source>无有效数据，请检查设备是否联接....</source>
        <translation>No valid data, check that the reader is attached....</translation>
    </message>
    <message>
        <source>命令帧超过255字节，未发送....</source>
        <translation>Command frame over 255 bytes, not sent....</translation>
    </message>
    <message>
        <source>发送...</source>
        <translation>Sent...</translation>
    </message>
    <message>
        <source>接收...</source>
        <translation>Received...</translation>
    </message>
</context>
<context>
    <name>outcome</name>
    <message>
        <source>输入的参数大于最大允许范围，溢出.....</source>
        <translation>Parameter above the largest allowed, overflow.....</translation>
    </message>
    <message>
        <source>命令创作成功.....</source>
        <translation>Command carried out.....</translation>
    </message>
    <message>
        <source>参数设置失败....</source>
        <translation>Setting the parameters failed....</translation>
    </message>
    <message>
        <source>通讯超时 ....</source>
        <translation>Communication time-out ....</translation>
    </message>
    <message>
        <source>卡不存在....</source>
        <translation>No card....</translation>
    </message>
    <message>
        <source>接收卡数据出错....</source>
        <translation>Error receiving the card data....</translation>
    </message>
    <message>
        <source>输入参数或者输入命令格式错误....</source>
        <translation>Wrong parameter or command format....</translation>
    </message>
    <message>
        <source>未知的错误....</source>
        <translation>Unknown error....</translation>
    </message>
    <message>
        <source>在块初始化中出现错误...</source>
        <translation>Error initializing the block...</translation>
    </message>
    <message>
        <source>在防冲突过程中得到错误的序列号....</source>
        <translation>Wrong UID during anticollision....</translation>
    </message>
    <message>
        <source>密码认证没通过....</source>
        <translation>Key authentication failed....</translation>
    </message>
    <message>
        <source>读写设备接收到了未定义的命令.....</source>
        <translation>The reader received an undefined command.....</translation>
    </message>
    <message>
        <source>卡不支持这个命令....</source>
        <translation>The card does not support this command....</translation>
    </message>
    <message>
        <source>命令格式有错误....</source>
        <translation>Command format error....</translation>
    </message>
    <message>
        <source>在命令的FLAG参数中，不支持OPTION 模式....</source>
        <translation>OPTION mode not supported in the command&apos;s FLAG parameter....</translation>
    </message>
    <message>
        <source>要操作的BLOCK不存在....</source>
        <translation>The BLOCK does not exist....</translation>
    </message>
    <message>
        <source>要操作的对象已经别锁定，不能进行修改....</source>
        <translation>The object is locked and cannot be changed....</translation>
    </message>
    <message>
        <source>锁定操作不成功....</source>
        <translation>Lock did not succeed....</translation>
    </message>
    <message>
        <source>写操作不成功....</source>
        <translation>Write did not succeed....</translation>
    </message>
    <message>
        <source>通讯错误，没有接收到数据..   </source>
        <translation>Communication error, no data received..   </translation>
    </message>
    <message>
        <source>数据丢包，流水校验出错   </source>
        <translation>Packet lost, check sequence error   </translation>
    </message>
</context>
</TS>
