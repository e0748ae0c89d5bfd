<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>SongText</name>
    <message>
        <source>タイトルの記述なし</source>
        <translation>No title</translation>
    </message>
    <message>
        <source>タイトルの記述無し</source>
        <translation>No title</translation>
    </message>
    <message>
        <source>著作権の記述無し</source>
        <translation>No copyright</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>製品情報</source>
        <translation>Product</translation>
    </message>
    <message>
        <source>DirectMusicを使ったプレイヤー</source>
        <translation>A player using DirectMusic</translation>
    </message>
    <message>
        <source>万が一エラーが出て異常終了した場合には</source>
        <translation>If an error ever ends the program,</translation>
    </message>
    <message>
        <source>再起動を強く推奨します</source>
        <translation>restarting is strongly advised.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>リストファイル</source>
        <translation>List files</translation>
    </message>
    <message>
        <source>RCPファイル</source>
        <translation>RCP files</translation>
    </message>
    <message>
        <source>ファイルのロードに失敗しました。</source>
        <translation>Loading the file failed.</translation>
    </message>
    <message>
        <source>タイトル</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>著作権情報</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>最初の曲</source>
        <translation>First Song</translation>
    </message>
    <message>
        <source>前の曲</source>
        <translation>Previous Song</translation>
    </message>
    <message>
        <source>次の曲</source>
        <translation>Next Song</translation>
    </message>
    <message>
        <source>最後の曲</source>
        <translation>Last Song</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開く (&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>再生      (&amp;R)</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>停止      (&amp;S)</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>一時停止(&amp;P)</source>
        <translation>Pa&amp;use</translation>
    </message>
    <message>
        <source>前の曲&#x3000;&#x3000;←</source>
        <translation>Previous Song    ←</translation>
    </message>
    <message>
        <source>次の曲&#x3000;&#x3000;→</source>
        <translation>Next Song    →</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ファイルリスト表示</source>
        <translation>Show File List</translation>
    </message>
    <message>
        <source>再生位置表示</source>
        <translation>Show Play Position</translation>
    </message>
    <message>
        <source>チャンネル表示</source>
        <translation>Channel Display</translation>
    </message>
    <message>
        <source>ノーマル</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>バー表示のみ</source>
        <translation>Bars Only</translation>
    </message>
    <message>
        <source>線表示のみ</source>
        <translation>Lines Only</translation>
    </message>
    <message>
        <source>カラー(再生位置)</source>
        <translation>Color (Play Position)</translation>
    </message>
    <message>
        <source>カラー１</source>
        <translation>Color 1</translation>
    </message>
    <message>
        <source>カラー２</source>
        <translation>Color 2</translation>
    </message>
    <message>
        <source>カラー(チャンネル)</source>
        <translation>Color (Channels)</translation>
    </message>
    <message>
        <source>オプション(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>LSB MSB cut&#x3000;&#x3000;&#x3000;&#x3000; &#x3000;（読み込み時）</source>
        <translation>LSB MSB cut (when loading)</translation>
    </message>
    <message>
        <source>複数リピート再生</source>
        <translation>Repeat All Songs</translation>
    </message>
    <message>
        <source>単曲リピート再生</source>
        <translation>Repeat One Song</translation>
    </message>
    <message>
        <source>ポート(&amp;D)</source>
        <translation>&amp;Port</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>リストファイル(*.txt)|*.txt</source>
        <translation>List files (*.txt)|*.txt</translation>
    </message>
    <message>
        <source>TStringListの作成に失敗しました。</source>
        <translation>Creating the list failed.</translation>
    </message>
    <message>
        <source>リストを読みこむ</source>
        <translation>Load List</translation>
    </message>
    <message>
        <source>演奏リスト</source>
        <translation>Play List</translation>
    </message>
    <message>
        <source>リストに加える</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>演奏する</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>リストを保存</source>
        <translation>Save List</translation>
    </message>
    <message>
        <source>リスト読みこみ時にクリアする</source>
        <translation>Clear when loading a list</translation>
    </message>
    <message>
        <source>リストから削除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>リスト読みこみ</source>
        <translation>Load List</translation>
    </message>
    <message>
        <source>窓を後ろへ</source>
        <translation>Send Back</translation>
    </message>
    <message>
        <source>メインウィンドウを前へ</source>
        <translation>Bring the main window to the front</translation>
    </message>
</context>
<context>
    <name>vcl::Dialogs</name>
    <message>
        <source>
パスが存在しません。
パスを確認してください。</source>
        <translation>
The path does not exist.
Please check the path.</translation>
    </message>
    <message>
        <source>
ファイルが見つかりません。
ファイル名を確認してください。</source>
        <translation>
The file was not found.
Please check the file name.</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
