// NBFocuser.dll from C# through P/Invoke: scan, read the model and status,
// move to a position. Put NBFocuser.dll beside the program; build for x64.
using System;
using System.Runtime.InteropServices;
using System.Text;

static class NBFocuser
{
    const string Dll = "NBFocuser.dll";
    public const int MaxFocusers = 32;
    public const int Success = 0;

    [StructLayout(LayoutKind.Sequential)]
    public struct Status
    {
        public int ThermistorTemperature;   // hundredths of a degree Celsius
        public int SensorTemperature;       // int.MinValue: no reading
        public uint StatusByte8;
        public uint StatusInt10;
        public uint StatusByte9;
        public uint StatusByte14;
        public uint StatusByte15;
        public uint StatusShort16;
        public uint StatusShort18;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 18)] public uint[] Reserved;
        public int SecondThermistorTemperature;
        public uint StatusByte39;
    }

    [DllImport(Dll)] public static extern int NBFocuserScan(out int count, [Out] int[] ids);
    [DllImport(Dll)] public static extern int NBFocuserGetSDKVersion(StringBuilder version);  // 32 bytes
    [DllImport(Dll)] public static extern int NBFocuserGetProductModel(int id, StringBuilder model);  // 33 bytes
    [DllImport(Dll)] public static extern int NBFocuserGetStatus(int id, out Status status);
    [DllImport(Dll)] public static extern int NBFocuserMoveTo(int id, int position);
}

static class Program
{
    static int Main()
    {
        var sdk = new StringBuilder(32);
        NBFocuser.NBFocuserGetSDKVersion(sdk);
        var ids = new int[NBFocuser.MaxFocusers];
        NBFocuser.NBFocuserScan(out int count, ids);
        Console.WriteLine($"SDK {sdk}: {count} focuser(s)");
        for (int i = 0; i < count; ++i)
        {
            var model = new StringBuilder(33);
            if (NBFocuser.NBFocuserGetProductModel(ids[i], model) != NBFocuser.Success) continue;
            int result = NBFocuser.NBFocuserGetStatus(ids[i], out NBFocuser.Status status);
            Console.WriteLine(result == NBFocuser.Success
                ? $"{model}: {status.ThermistorTemperature / 100.0:F2} C"
                : $"{model}: status not read (result {result})");
        }
        return count > 0 && NBFocuser.NBFocuserMoveTo(ids[0], 1000) == NBFocuser.Success ? 0 : 1;
    }
}
